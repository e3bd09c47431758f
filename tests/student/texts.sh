# SPDX-FileCopyrightText: 2026 The tarvo authors
# SPDX-License-Identifier: MIT
#
# What tests/student.sh tells a student, in English and in European
# Portuguese: one line a text, its key, then the English, then the
# Portuguese.  A %s stands for what the script puts in.  Sourced, with
# `language` set to "en" or "pt"; `words[KEY]` is then the text in it.
# shellcheck shell=bash
# shellcheck disable=SC2034 # words is read by the scripts that source this one
declare -gA words
t() { if [ "${language:?}" = pt ]; then words[$1]=$3; else words[$1]=$2; fi; }

# The lesson's behaviours, as the summary names them, and what each expects.
t checks.title "The checks: the argument count and the directory's messages" \
    "As verificações: o número de argumentos e as mensagens sobre o diretório"
t checks.expect "a message when the number of arguments is wrong, and without an argument nothing more: the end, with exit(1); for the directory, the message that fits it (opened, the working directory, invalid or missing), with its name as given; then the run goes on and ls lists it." \
    "uma mensagem quando o número de argumentos está errado, e sem argumento nada mais: o fim, com exit(1); sobre o diretório, a mensagem que lhe corresponde (aberto, o diretório de trabalho, inválido ou inexistente), com o nome tal como foi dado; depois, a execução continua e o ls lista-o."
t identity.title "The identity lines: PID and PPID" "As linhas de identificação: PID e PPID"
t identity.expect "the parent and the child each write one line with their PID and PPID, each number right-aligned in 5 columns (%%5d); the child's PPID is the parent's PID." \
    "o pai e o filho escrevem, cada um, uma linha com o seu PID e o seu PPID, cada número alinhado à direita em 5 colunas (%%5d); o PPID do filho é o PID do pai."
t flushes.title "The flushes of the buffer (fflush)" "As descargas do buffer (fflush)"
t flushes.expect "on a pipe and in a file as on a terminal: nothing written twice (flush before the fork), nothing lost (flush before the exec), and the parent's line written before it waits, not after the listing (flush before the wait)." \
    "num pipe e num ficheiro como num terminal: nada escrito duas vezes (descarregar o buffer antes do fork), nada perdido (antes do exec) e a linha do pai escrita antes de esperar, não depois da listagem (antes do wait)."
t exec.title "The exec of the listing program, by its path" "O exec do programa de listagem, pelo seu caminho"
t exec.expect "the child made by fork becomes the listing program itself, %s, by its path (execl): not through a shell (system()), not in a process of its own (a second fork), not by writing the names itself (opendir); a program called ls that comes first in PATH is not run; when the exec fails, the child writes its message and ends." \
    "o filho criado pelo fork passa ele próprio a ser o programa de listagem, %s, pelo seu caminho (execl): não através de uma shell (system()), não num processo seu (um segundo fork), não escrevendo ele os nomes (opendir); um programa chamado ls que venha primeiro no PATH não é executado; quando o exec falha, o filho escreve a sua mensagem e termina."
t wait.title "Waiting for its own child" "A espera pelo seu próprio filho"
t wait.expect "the parent blocks in a wait for the child it made (waitpid with that child's PID, waitid(P_PID, ...), or wait until it returns that child) until the child has ended, and then waits no more: also when it has another child that has already ended." \
    "o pai fica bloqueado numa espera pelo filho que criou (waitpid com o PID desse filho, waitid(P_PID, ...), ou wait até devolver esse filho) até o filho terminar, e depois não espera mais: também quando tem outro filho que já terminou."
t ended.title "The termination line" "A linha de terminação"
t ended.expect "the parent writes the termination line, with the child's PID, once the child has ended: also when a signal kills it, and not when it is stopped (SIGSTOP) and continued (SIGCONT)." \
    "o pai escreve a linha de terminação, com o PID do filho, depois de o filho terminar: também quando um sinal o mata, e não quando é suspenso (SIGSTOP) e retomado (SIGCONT)."
t dashdash.title "The listing's --" "O -- da listagem"
t dashdash.expect "a directory whose name begins with '-' (such as -l or --help) reaches ls as a name, after --: execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)." \
    "um diretório cujo nome começa por '-' (como -l ou --help) chega ao ls como um nome, depois de --: execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)."
t errors.title "The error messages of fork and wait" "As mensagens de erro do fork e do wait"
t errors.expect "when the fork fails (a limit on processes) or the wait fails (SIGCHLD ignored), the message of the README's table on standard error, with the system's reason (perror(\"Erro na funcao fork()\"), perror(\"Erro na funcao waitpid()\")), then the end with exit(1)." \
    "quando o fork falha (um limite de processos) ou o wait falha (SIGCHLD ignorado), a mensagem da tabela do README na saída de erro, com a razão do sistema (perror(\"Erro na funcao fork()\"), perror(\"Erro na funcao waitpid()\")), e depois o fim com exit(1)."

# The rest of the suite: tarvo's own mends.
t writes.title "tarvo's own: every failed write to standard output reported" \
    "Do próprio tarvo: cada escrita falhada na saída padrão é comunicada"
t writes.expect "where standard output cannot be written (/dev/full, closed, a write that fails), each process that lost a line says so on standard error (perror), once, and ends with status 1." \
    "quando não se consegue escrever na saída padrão (/dev/full, fechada, uma escrita que falha), cada processo que perdeu uma linha di-lo na saída de erro (perror), uma só vez, e termina com o estado 1."
t statuses.title "tarvo's own: failures of fork, exec and wait reported, and the exact exit statuses" \
    "Do próprio tarvo: as falhas de fork, exec e wait comunicadas, e os estados de saída exatos"
t statuses.expect "status 1 after a failed fork or wait, each failure reported (perror); after a failed exec, the child's message and the child's status 0." \
    "estado 1 depois de um fork ou de um wait falhados, cada falha comunicada (perror); depois de um exec falhado, a mensagem do filho e o estado 0 do filho."
t signals.title "tarvo's own: signals act as on any command" "Do próprio tarvo: os sinais atuam como em qualquer comando"
t signals.expect "no signal handler and the child in the parent's process group: Ctrl-C, SIGTERM, SIGHUP or a closed pipe end the program by that signal, silently." \
    "nenhuma rotina de tratamento de sinais, e o filho no grupo de processos do pai: Ctrl-C, SIGTERM, SIGHUP ou um pipe fechado terminam o programa por esse sinal, sem mensagens."
t inherited.title "tarvo's own: what the listing program inherits" "Do próprio tarvo: o que o programa de listagem herda"
t inherited.expect "ls gets the ignored and blocked signals, the environment and the open descriptors that the program got, and no descriptor of its own: the directory is closed before the fork." \
    "o ls recebe os sinais ignorados e bloqueados, o ambiente e os descritores abertos que o programa recebeu, e nenhum descritor do próprio programa: o diretório é fechado antes do fork."
t other.title "Other cases of the suite" "Outros casos do conjunto de testes"
t other.expect "what the case's name says." \
    "o que o nome do caso diz."

# What a failed case found, as its findings' keys say it (tests/support.hpp:
# the part of a key before its first dot is the behaviour whose fault it
# shows), and why it goes so, where the evidence shows the fault.
t finding.run.signal "the program was ended by the signal %s (it crashed) instead of ending by itself." \
    "o programa foi terminado pelo sinal %s (foi abaixo) em vez de terminar por si."
t finding.run.exit_status "the program ended with the exit status %s, where 0 was expected." \
    "o programa terminou com o estado de saída %s, quando se esperava 0."
t finding.checks.stopped "the program stopped after the line «%s»: it made no child, and ls never ran; the run must go on after that message, and ls say what it finds." \
    "o programa parou depois da linha «%s»: não criou nenhum filho e o ls nunca foi executado; depois dessa mensagem a execução deve continuar, e o ls dizer o que encontra."
t finding.checks.no_argument_went_on "without an argument, the program went on after its message and was ended by the signal %s (it crashed): after the message it must end, with exit(1)." \
    "sem argumento, o programa continuou depois da sua mensagem e foi terminado pelo sinal %s (foi abaixo): depois da mensagem deve terminar, com exit(1)."
t finding.checks.no_argument_status "without an argument, the program ended with the exit status %s, where 1 was expected (exit(1) after its message)." \
    "sem argumento, o programa terminou com o estado de saída %s, quando se esperava 1 (exit(1) depois da mensagem)."
t finding.checks.no_argument_output "without an argument, the program wrote «%s», where only «%s» was expected." \
    "sem argumento, o programa escreveu «%s», quando se esperava apenas «%s»."
t finding.checks.after_fork "the child opened the directory and wrote the checks' lines again: the checks run after the fork, in both processes. Make them before the fork." \
    "o filho abriu o diretório e voltou a escrever as linhas das verificações: as verificações são feitas depois do fork, nos dois processos. Faça-as antes do fork."
t finding.flushes.child_lost "the child's identity line and the announcement never came out." \
    "a linha de identificação do filho e o anúncio do comando nunca apareceram."
t finding.flushes.twice_before_fork "the line «%s», written before the fork, came out %s times: both processes wrote it." \
    "a linha «%s», escrita antes do fork, saiu %s vezes: os dois processos escreveram-na."
t finding.flushes.part_before_fork "the end of the line «%s», written before the fork, came out again: both processes wrote it." \
    "o fim da linha «%s», escrita antes do fork, saiu outra vez: os dois processos escreveram-na."
t finding.flushes.no_flush_before_fork "the child wrote the lines of the checks, which only the parent wrote before the fork: they were still in the buffer that fork() copied into the child." \
    "o filho escreveu as linhas das verificações, que só o pai escreveu antes do fork: ainda estavam no buffer que o fork() copiou para o filho."
t why.flushes.no_flush_before_fork "Flush the buffer (fflush(stdout)) before the fork." \
    "Descarregue o buffer (fflush(stdout)) antes do fork."
t finding.flushes.no_flush_before_exec "the child became the listing program without writing anything: its identity line and the announcement were still in its buffer, which the exec throws away." \
    "o filho passou a ser o programa de listagem sem ter escrito nada: a sua linha de identificação e o anúncio ainda estavam no buffer, que o exec deita fora."
t why.flushes.no_flush_before_exec "Flush the buffer (fflush(stdout)) in the child before the exec." \
    "Descarregue o buffer (fflush(stdout)) no filho antes do exec."
t finding.flushes.parent_after_wait "the parent wrote its identity line only after its wait, together with the termination line: it stayed in the buffer while the parent waited." \
    "o pai só escreveu a sua linha de identificação depois da espera, junto com a linha de terminação: ficou no buffer enquanto o pai esperava."
t why.flushes.parent_after_wait "Flush the buffer (fflush(stdout)) before the wait." "Descarregue o buffer (fflush(stdout)) antes do wait."
t finding.flushes.parent_line_late "the parent's identity line did not come out while its child ran: it stayed in the buffer while the parent waited." \
    "a linha de identificação do pai não saiu enquanto o filho corria: ficou no buffer enquanto o pai esperava."
t finding.line.missing "the line «%s» never came out." "a linha «%s» nunca apareceu."
t finding.line.twice "the line «%s» came out %s times; it must come out once." "a linha «%s» saiu %s vezes; deve sair uma só vez."
t finding.line.extra "a line that should not be there: «%s»." "uma linha que não devia aparecer: «%s»."
t finding.line.order "the right lines came out, but in another order." "saíram as linhas certas, mas por outra ordem."
t finding.identity.child_line "the child's identity line was «%s», where «%s» was expected." \
    "a linha de identificação do filho foi «%s», quando se esperava «%s»."
t finding.identity.parent_line "the parent's identity line was «%s», where «%s» was expected." \
    "a linha de identificação do pai foi «%s», quando se esperava «%s»."
t finding.identity.ppid_saved "the child never asked the system for its parent (getppid()) when it wrote its identity line: the PPID it wrote was known before, and is wrong once the parent has ended." \
    "o filho nunca perguntou ao sistema pelo seu pai (getppid()) ao escrever a sua linha de identificação: o PPID que escreveu já era conhecido antes, e está errado depois de o pai terminar."
t finding.ended.missing "the termination line never came out." "a linha de terminação nunca apareceu."
t finding.ended.line "the termination line was «%s», where «%s» was expected." \
    "a linha de terminação foi «%s», quando se esperava «%s»."
t finding.ended.own_pid "the termination line names the parent itself (%s), not the child that ended (%s)." \
    "a linha de terminação indica o próprio pai (%s), e não o filho que terminou (%s)."
t finding.wait.other_process "the termination line names process %s, but the child that the program made is %s: the parent's wait returned another child of its own." \
    "a linha de terminação indica o processo %s, mas o filho que o programa criou é o %s: a espera do pai devolveu outro filho seu."
t finding.wait.ended_before_listing "the termination line came out before the listing had ended: the parent did not wait for the child to end." \
    "a linha de terminação saiu antes de a listagem acabar: o pai não esperou que o filho terminasse."
t finding.wait.not_waiting "while the child was still running, the parent was not waiting for it." \
    "enquanto o filho ainda estava a correr, o pai não estava à espera dele."
t finding.wait.took_stop "when the child was stopped (SIGSTOP) or continued (SIGCONT), the parent took it for its end and went on." \
    "quando o filho foi suspenso (SIGSTOP) ou retomado (SIGCONT), o pai tomou isso pelo seu fim e continuou."
t finding.exec.vfork "the child was made with vfork(): until its exec it shares the parent's memory, and may do nothing but exec or _exit, not printf. Make it with fork()." \
    "o filho foi criado com vfork(): até ao exec partilha a memória do pai, e não pode fazer mais nada senão exec ou _exit, nem printf. Crie-o com fork()."
t finding.exec.names_written "no process became the listing program: the names of the directory were written by the program itself (opendir, readdir); the child must become ls, with execl." \
    "nenhum processo passou a ser o programa de listagem: os nomes do diretório foram escritos pelo próprio programa (opendir, readdir); o filho deve passar a ser o ls, com o execl."
t finding.exec.by_shell "the listing program was started by a shell (sh), as system() starts a command: the child must become ls itself, with execl." \
    "o programa de listagem foi iniciado por uma shell (sh), como o system() inicia um comando: o próprio filho deve passar a ser o ls, com o execl."
t finding.exec.grandchild "the listing program is not the child that the program made but a process that this child made (a second fork): the child must become ls itself, with execl." \
    "o programa de listagem não é o filho que o programa criou, mas um processo criado por esse filho (um segundo fork): o próprio filho deve passar a ser o ls, com o execl."
t finding.exec.other_program "the child became %s, not the listing program %s by its path." \
    "o filho passou a ser %s, e não o programa de listagem %s pelo seu caminho."
t finding.exec.impostor "the child ran a program called ls that came first in PATH (it wrote «impostor»), not the listing program by its path: execl takes the path, execlp searches PATH." \
    "o filho executou um programa chamado ls que vinha primeiro no PATH (escreveu «impostor»), e não o programa de listagem pelo seu caminho: o execl recebe o caminho, o execlp procura no PATH."
t finding.exec.announcement_missing "the announcement «%s» never came out: the child must write it before the exec, which replaces its code." \
    "o anúncio «%s» nunca apareceu: o filho deve escrevê-lo antes do exec, que substitui o seu código."
t finding.exec.fell_through "when its exec failed, the child went on into the parent's code (its lines came out twice): after its message the child must end, with exit." \
    "quando o exec falhou, o filho continuou pelo código do pai (as linhas do pai saíram duas vezes): depois da sua mensagem o filho deve terminar, com exit."
t finding.exec.failed_message "when its exec failed, the child did not write «%s»." \
    "quando o exec falhou, o filho não escreveu «%s»."
t finding.identity.parent_writes_child_line "the parent wrote the child's identity line: each process must write its own, with its own getpid() and getppid()." \
    "o pai escreveu a linha de identificação do filho: cada processo deve escrever a sua, com o seu getpid() e getppid()."
t finding.wait.other_child "the parent's wait returned %s, a child that it did not make with this fork, and it waited no more: it never waited for its own child, %s." \
    "a espera do pai devolveu o %s, um filho que não criou com este fork, e não esperou mais: nunca esperou pelo seu próprio filho, o %s."
t why.wait.other_child "wait(NULL) returns whichever child ends first, and a program may have children that it did not make with this fork (a shell can leave it one); waitpid(pid, &estado, 0) waits for the child it made." \
    "O wait(NULL) devolve o primeiro filho que terminar, e um programa pode ter filhos que não criou com este fork (uma shell pode deixar-lhe um); waitpid(pid, &estado, 0) espera pelo filho que criou."
t finding.wait.never "the parent never waited for its child (no wait, waitpid or waitid returned it): it must block in waitpid until its child has ended." \
    "o pai nunca esperou pelo seu filho (nenhum wait, waitpid ou waitid o devolveu): deve ficar bloqueado no waitpid até o filho terminar."
t finding.wait.spins "the parent did not block in its wait: it asked %s times with WNOHANG, spinning while the child ran. Wait with waitpid(pid, &estado, 0)." \
    "o pai não ficou bloqueado na espera: perguntou %s vezes com WNOHANG, às voltas enquanto o filho corria. Espere com waitpid(pid, &estado, 0)."
t finding.wait.every_child "once its child had ended, the parent waited again, for any child: it waits for every child it has, even those it did not make with this fork. Wait for its own: waitpid(pid, &estado, 0)." \
    "depois de o filho terminar, o pai voltou a esperar, por um filho qualquer: espera por todos os filhos que tem, mesmo os que não criou com este fork. Espere pelo seu: waitpid(pid, &estado, 0)."
t finding.wait.line_before_wait "the parent wrote the termination line before its wait returned the child." \
    "o pai escreveu a linha de terminação antes de a espera lhe devolver o filho."
t finding.exec.listing "ls listed %s lines (the first «%s»), where %s were expected (the first «%s»)." \
    "o ls listou %s linhas (a primeira «%s»), quando se esperavam %s (a primeira «%s»)."
t finding.errors.fork_silent "when its fork failed, the program wrote nothing on standard error, where «%s» was expected (perror)." \
    "quando o fork falhou, o programa não escreveu nada na saída de erro, quando se esperava «%s» (perror)."
t finding.errors.fork_report "when its fork failed, the program wrote «%s» on standard error, where «%s» was expected (perror)." \
    "quando o fork falhou, o programa escreveu «%s» na saída de erro, quando se esperava «%s» (perror)."
t finding.errors.fork_again "when its fork failed, the program did not end: it waited, tried again and made its child once the limit on processes had cleared. Report the failure with perror and end with exit(1)." \
    "quando o fork falhou, o programa não terminou: esperou, tentou outra vez e criou o filho quando o limite de processos o deixou. Comunica a falha com perror e termina com exit(1)."
t finding.errors.wait_silent "when its wait failed, the program wrote nothing on standard error, where «%s» was expected (perror)." \
    "quando a espera falhou, o programa não escreveu nada na saída de erro, quando se esperava «%s» (perror)."
t finding.errors.wait_report "when its wait failed, the program wrote «%s» on standard error, where «%s» was expected (perror)." \
    "quando a espera falhou, o programa escreveu «%s» na saída de erro, quando se esperava «%s» (perror)."
t finding.errors.status "after the failure, the program ended with the exit status %s, where 1 was expected (exit(1))." \
    "depois da falha, o programa terminou com o estado de saída %s, quando se esperava 1 (exit(1))."
t finding.run.never_ended "the program, or a process it started, had not ended when the case's time was up." \
    "o programa, ou um processo que ele iniciou, ainda não tinha terminado quando o tempo do caso se esgotou."
t finding.exec.never_listing "the child never became the listing program." "o filho nunca passou a ser o programa de listagem."
t finding.exec.ls_name "ls signed its message «%s»: the child must give ls the name \"ls\" as its argument zero (execl(..., \"ls\", ...))." \
    "o ls assinou a sua mensagem «%s»: o filho deve dar ao ls o nome \"ls\" como argumento zero (execl(..., \"ls\", ...))."
t finding.exec.ls_silent "ls wrote no message on standard error, where it must say that it cannot find that name." \
    "o ls não escreveu nenhuma mensagem na saída de erro, quando devia dizer que não encontra esse nome."
t finding.dashdash.no_double_dash "ls was started as «%s»: without -- before the directory, a name that begins with '-' is an option to ls. Pass execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)." \
    "o ls foi iniciado como «%s»: sem -- antes do diretório, um nome que começa por '-' é, para o ls, uma opção. Use execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)."
t finding.exec.words "ls was started as «%s», where «%s» was expected." "o ls foi iniciado como «%s», quando se esperava «%s»."
t finding.case.timeout "the program, or a process it started, had not ended when the case's time, %s s, was up." \
    "o programa, ou um processo que ele iniciou, ainda não tinha terminado quando o tempo do caso, %s s, se esgotou."
t finding.case.unexplained "the case %s failed in a way that this check does not put in words yet: the suite's log of it says more." \
    "o caso %s falhou de uma forma que esta verificação ainda não põe em palavras: o registo do conjunto de testes diz mais."
t finding.other "(%s)" "(%s)"
t finding.cases "(in %s cases)" "(em %s casos)"
t finding.follows "What else failed here follows from the fault under «%s»: mend that first, then check again." \
    "O que mais falhou aqui resulta da falha em «%s»: corrija-a primeiro e volte a verificar."
t skipped.case "%s: %s" "%s: %s"
t skipped.why "%s (%s)" "%s (%s)"
# What a case that could not run here needed (TARVO_SKIP's first argument).
t skip.strace "this machine cannot follow the program's system calls with strace" \
    "esta máquina não consegue seguir as chamadas ao sistema do programa com o strace"
t skip.namespaces "this machine cannot give the case a namespace of its own (of processes or of mounts)" \
    "esta máquina não consegue dar ao caso um namespace próprio (de processos ou de montagens)"
t skip.native "the program runs here through an emulator, which stands in the case's way" \
    "o programa corre aqui através de um emulador, que se põe no caminho do caso"
t skip.seccomp "this machine cannot hold a system call of the program at a known moment" \
    "esta máquina não consegue suster uma chamada ao sistema do programa num momento conhecido"
t skip.setpriv "this machine cannot run the program without the privileges that read a directory anyway" \
    "esta máquina não consegue executar o programa sem os privilégios que leem um diretório de qualquer forma"
t skip.terminal "this machine cannot open a terminal for the program" \
    "esta máquina não consegue abrir um terminal para o programa"
t skip.locale "this machine has no locale that words the C library's messages in another language" \
    "esta máquina não tem nenhum locale que escreva as mensagens da biblioteca de C noutra língua"
t skip.process-limit "this machine cannot run the program under a limit of processes" \
    "esta máquina não consegue executar o programa com um limite de processos"

# The summary's frame.
t head.lesson "The lesson's behaviours, checked by tarvo's suite on the program %s (%s cases):" \
    "Os comportamentos da lição, verificados pelos testes do tarvo no programa %s (%s casos):"
t head.all "tarvo's whole suite, on the program %s (%s cases): first the lesson's behaviours, then tarvo's own mends." \
    "Todos os testes do tarvo, no programa %s (%s casos): primeiro os comportamentos da lição, depois as correções próprias do tarvo."
t status.passed "passed" "passou"
t status.failed "FAILED" "FALHOU"
t status.not_checked "not checked here" "não verificado aqui"
t status.not_run "not run" "não executado"
t count.one "1 case" "1 caso"
t count.many "%s cases" "%s casos"
t count.skipped "; %s of them not checked here" "; %s deles não verificados aqui"
t count.not_run "; %s of them not run" "; %s deles não executados"
t reason.not_run "the time given to the check (--budget) was spent before these cases could run." \
    "o tempo dado à verificação (--budget) esgotou-se antes de estes casos poderem ser executados."
t count.failed "%s of %s cases passed" "passaram %s de %s casos"
t label.expected "Expected" "Esperado"
t label.seen "Seen" "Obtido"
t label.failed "Cases that failed" "Casos que falharam"
t label.skipped "Not checked here" "Não verificado aqui"
t foot.passed "Every behaviour passed." "Todos os comportamentos passaram."
t foot.failed "%s of %s behaviours failed." "%s de %s comportamentos falharam."
t foot.first "Mend first: «%s»." "Corrija primeiro: «%s»."
t foot.unchecked "%s behaviours could not be checked here: a case that a machine cannot run is not a fault of the program." \
    "Não foi possível verificar aqui %s comportamentos: um caso que a máquina não consegue executar não é uma falha do programa."
t foot.not_run "%s behaviours were not checked to the end: the %s s given to the check (--budget) were spent first." \
    "%s comportamentos não foram verificados até ao fim: os %s s dados à verificação (--budget) esgotaram-se antes."
t foot.all "tarvo's own mends (every failed write reported, the exact exit statuses, ...) are checked too with: bash tests/student.sh --all %s" \
    "As correções próprias do tarvo (cada escrita falhada comunicada, os estados de saída exatos, ...) verificam-se também com: bash tests/student.sh --all %s"

# When the script cannot start.
t error.usage "usage: bash tests/student.sh [--all] [--build DIR] [--lang en|pt] [--budget SECONDS] [--jobs N] [--results FILE] PROGRAM" \
    "utilização: bash tests/student.sh [--all] [--build DIRETÓRIO] [--lang en|pt] [--budget SEGUNDOS] [--jobs N] [--results FICHEIRO] PROGRAMA"
t error.jq "The check needs jq, to read GoogleTest's record of each case: install it (apt-get install jq)." \
    "A verificação precisa do jq, para ler o registo que o GoogleTest faz de cada caso: instale-o (apt-get install jq)."
t error.program "%s is not a program that can be run." "%s não é um programa que se possa executar."
t error.build "There is no test program in %s. Build it first, from the top of tarvo's source tree, with:" \
    "Não há programa de testes em %s. Compile-o primeiro, a partir do diretório de topo do código-fonte do tarvo, com:"
t error.list "The test program %s could not list its cases:" "O programa de testes %s não conseguiu listar os seus casos:"
