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
t checks.expect "a message when the number of arguments is wrong; for the directory, the message that fits it (opened, the working directory, invalid or missing), with its name as given; then the run goes on and ls lists it." \
    "uma mensagem quando o número de argumentos está errado; sobre o diretório, a mensagem que lhe corresponde (aberto, o diretório de trabalho, inválido ou inexistente), com o nome tal como foi dado; depois, a execução continua e o ls lista-o."
t identity.title "The identity lines: PID and PPID" "As linhas de identificação: PID e PPID"
t identity.expect "the parent and the child each write one line with their PID and PPID, each number right-aligned in 5 columns (%%5d); the child's PPID is the parent's PID." \
    "o pai e o filho escrevem, cada um, uma linha com o seu PID e o seu PPID, cada número alinhado à direita em 5 colunas (%%5d); o PPID do filho é o PID do pai."
t flushes.title "The flushes of the buffer (fflush)" "As descargas do buffer (fflush)"
t flushes.expect "on a pipe and in a file as on a terminal: nothing written twice (flush before the fork), nothing lost (flush before the exec), and the parent's line written before it waits, not after the listing (flush before the wait)." \
    "num pipe e num ficheiro como num terminal: nada escrito duas vezes (descarregar o buffer antes do fork), nada perdido (antes do exec) e a linha do pai escrita antes de esperar, não depois da listagem (antes do wait)."
t exec.title "The exec of the listing program, by its path" "O exec do programa de listagem, pelo seu caminho"
t exec.expect "the child becomes the listing program, %s, by its path (execl): a program called ls that comes first in PATH is not run." \
    "o filho passa a ser o programa de listagem, %s, pelo seu caminho (execl): um programa chamado ls que venha primeiro no PATH não é executado."
t wait.title "Waiting for its own child" "A espera pelo seu próprio filho"
t wait.expect "the parent waits for the child it made (waitpid with that child's PID), even when it has another child that has already ended." \
    "o pai espera pelo filho que criou (waitpid com o PID desse filho), mesmo quando tem outro filho que já terminou."
t ended.title "The termination line" "A linha de terminação"
t ended.expect "the parent writes the termination line, with the child's PID, once the child has ended: also when a signal kills it, and not when it is stopped (SIGSTOP) and continued (SIGCONT)." \
    "o pai escreve a linha de terminação, com o PID do filho, depois de o filho terminar: também quando um sinal o mata, e não quando é suspenso (SIGSTOP) e retomado (SIGCONT)."
t dashdash.title "The listing's --" "O -- da listagem"
t dashdash.expect "a directory whose name begins with '-' (such as -l or --help) reaches ls as a name, after --: execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)." \
    "um diretório cujo nome começa por '-' (como -l ou --help) chega ao ls como um nome, depois de --: execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)."

# The rest of the suite: tarvo's own mends.
t writes.title "tarvo's own: every failed write to standard output reported" \
    "Do próprio tarvo: cada escrita falhada na saída padrão é comunicada"
t writes.expect "where standard output cannot be written (/dev/full, closed, a write that fails), each process that lost a line says so on standard error (perror), once, and ends with status 1." \
    "quando não se consegue escrever na saída padrão (/dev/full, fechada, uma escrita que falha), cada processo que perdeu uma linha di-lo na saída de erro (perror), uma só vez, e termina com o estado 1."
t statuses.title "tarvo's own: failures of fork, exec and wait reported, and the exact exit statuses" \
    "Do próprio tarvo: as falhas de fork, exec e wait comunicadas, e os estados de saída exatos"
t statuses.expect "status 1 without a directory argument and after a failed fork or wait, each failure reported (perror); after a failed exec, the child's message and the child's status 0." \
    "estado 1 sem argumento e depois de um fork ou de um wait falhados, cada falha comunicada (perror); depois de um exec falhado, a mensagem do filho e o estado 0 do filho."
t signals.title "tarvo's own: signals act as on any command" "Do próprio tarvo: os sinais atuam como em qualquer comando"
t signals.expect "no signal handler and the child in the parent's process group: Ctrl-C, SIGTERM, SIGHUP or a closed pipe end the program by that signal, silently." \
    "nenhuma rotina de tratamento de sinais, e o filho no grupo de processos do pai: Ctrl-C, SIGTERM, SIGHUP ou um pipe fechado terminam o programa por esse sinal, sem mensagens."
t inherited.title "tarvo's own: what the listing program inherits" "Do próprio tarvo: o que o programa de listagem herda"
t inherited.expect "ls gets the ignored and blocked signals, the environment and the open descriptors that the program got, and no descriptor of its own: the directory is closed before the fork." \
    "o ls recebe os sinais ignorados e bloqueados, o ambiente e os descritores abertos que o programa recebeu, e nenhum descritor do próprio programa: o diretório é fechado antes do fork."
t other.title "Other cases of the suite" "Outros casos do conjunto de testes"
t other.expect "what the case's name says; what GoogleTest itself says of it (below) says more." \
    "o que o nome do caso diz; o que o próprio GoogleTest diz dele (abaixo) diz mais."

# What a failed case showed.
t seen.twice "the line «%s» came out %s times; it must come out once." "a linha «%s» saiu %s vezes; deve sair uma só vez."
t seen.child_lost "the child's lines (its identity line and the announcement of the command) never came out." \
    "as linhas do filho (a sua linha de identificação e o anúncio do comando) nunca apareceram."
t seen.missing "the line «%s» is missing." "falta a linha «%s»."
t seen.extra "a line that should not be there: «%s»." "uma linha que não devia aparecer: «%s»."
t seen.other_child "the termination line names process %s, but the child that the program made is %s." \
    "a linha de terminação indica o processo %s, mas o filho que o programa criou é o %s."
t seen.parent_late "the parent wrote its identity line only after its wait, together with the termination line." \
    "o pai só escreveu a sua linha de identificação depois da espera, junto com a linha de terminação."
t seen.listing "the listing (what ls wrote) was %s; expected: %s." "a listagem (o que o ls escreveu) foi %s; esperava-se %s."
t seen.lines "%s lines, beginning «%s»" "%s linhas, a começar por «%s»"
t seen.line "one line, «%s»" "uma linha, «%s»"
t seen.nothing "nothing" "nada"
t seen.waits_for_any "the parent waits for any child (-1), not for the child it made, %s." \
    "o pai espera por um filho qualquer (-1), e não pelo filho que criou, o %s."
t seen.order "the same lines, in another order." "as mesmas linhas, por outra ordem."
t seen.value "%s: %s, where %s was expected." "%s: %s, quando se esperava %s."
t seen.calls "what each process wrote between its fork, its wait and its exec was %s, where %s was expected." \
    "o que cada processo escreveu entre o fork, a espera e o exec foi %s, quando se esperava %s."
t seen.command_line "the listing program was started as %s (its words, as ps shows them), where %s was expected." \
    "o programa de listagem foi iniciado como %s (as suas palavras, tal como o ps as mostra), quando se esperava %s."
t seen.command_line_gone "the listing program had already ended before its words could be read; %s was expected." \
    "o programa de listagem já tinha terminado antes de se poderem ler as suas palavras; esperava-se %s."
t seen.message "in the suite's words: %s" "nas palavras do conjunto de testes: %s"
t seen.timeout "the case did not end within %s s, and was stopped." "o caso não terminou em %s s e foi interrompido."
t seen.more "... and %s more." "... e mais %s."
t 'finding.r.err.rfind("ls: ", 0)' "ls wrote no message of its own on standard error, where it must say that it cannot find that name." \
    "o ls não escreveu nenhuma mensagem sua na saída de erro, quando devia dizer que não encontra esse nome."
t expr.r.exit_code "the exit status" "o estado de saída"
t expr.r.err "standard error" "a saída de erro"
t expr.r.out "standard output" "a saída padrão"
t expr.r.signal "the signal that ended the program" "o sinal que terminou o programa"
t expr.last "how the child ended, as strace saw it" "como o filho terminou, segundo o strace"
t expr.o.parent_lines "how many times the parent's identity line came out" "o número de vezes que saiu a linha de identificação do pai"

# Why it went so: the faults that the lesson teaches.
t hint.fork "This is what happens when the buffer is not flushed (fflush(stdout)) before the fork: fork() copies the buffer into the child, and both processes write it." \
    "É o que acontece quando não se descarrega o buffer (fflush(stdout)) antes do fork: o fork() copia o buffer para o filho, e os dois processos escrevem-no."
t hint.exec "This is what happens when the child does not flush the buffer (fflush(stdout)) before the exec: execl replaces the process's image, and the buffer goes with it." \
    "É o que acontece quando o filho não descarrega o buffer (fflush(stdout)) antes do exec: o execl substitui a imagem do processo, e o buffer perde-se com ela."
t hint.wait "This is what happens when the parent waits for any child (wait(NULL)): wait returns whichever child ends first, and a program may have children that it did not make with this fork (a shell can leave it one). waitpid(pid, &estado, 0) waits for the child it made." \
    "É o que acontece quando o pai espera por um filho qualquer (wait(NULL)): o wait devolve o primeiro filho que terminar, e um programa pode ter filhos que não criou com este fork (uma shell pode deixar-lhe um). waitpid(pid, &estado, 0) espera pelo filho que criou."
t hint.wait_flush "This is what happens when the buffer is not flushed (fflush(stdout)) before the wait: the parent's line stays in its buffer while it waits." \
    "É o que acontece quando não se descarrega o buffer (fflush(stdout)) antes do wait: a linha do pai fica no buffer enquanto ele espera."
t hint.dashdash "ls read the directory's name as one of its options: without -- before it, a name that begins with '-' is an option to ls. Pass execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)." \
    "O ls leu o nome do diretório como uma das suas opções: sem -- antes dele, um nome que começa por '-' é, para o ls, uma opção. Use execl(..., \"ls\", \"-1\", \"--\", argv[1], NULL)."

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
t label.rerun "What GoogleTest itself says of the first" "O que o próprio GoogleTest diz do primeiro"
t foot.passed "Every behaviour passed." "Todos os comportamentos passaram."
t foot.failed "%s of %s behaviours failed." "%s de %s comportamentos falharam."
t foot.unchecked "%s behaviours could not be checked here: a case that a machine cannot run is not a fault of the program." \
    "Não foi possível verificar aqui %s comportamentos: um caso que a máquina não consegue executar não é uma falha do programa."
t foot.not_run "%s behaviours were not checked to the end: the %s s given to the check (--budget) were spent first." \
    "%s comportamentos não foram verificados até ao fim: os %s s dados à verificação (--budget) esgotaram-se antes."
t foot.all "tarvo's own mends (every failed write reported, the exact exit statuses, ...) are checked too with: bash tests/student.sh --all %s" \
    "As correções próprias do tarvo (cada escrita falhada comunicada, os estados de saída exatos, ...) verificam-se também com: bash tests/student.sh --all %s"

# When the script cannot start.
t error.usage "usage: bash tests/student.sh [--all] [--build DIR] [--lang en|pt] [--budget SECONDS] [--results FILE] PROGRAM" \
    "utilização: bash tests/student.sh [--all] [--build DIRETÓRIO] [--lang en|pt] [--budget SEGUNDOS] [--results FICHEIRO] PROGRAMA"
t error.jq "The check needs jq, to read GoogleTest's record of each case: install it (apt-get install jq)." \
    "A verificação precisa do jq, para ler o registo que o GoogleTest faz de cada caso: instale-o (apt-get install jq)."
t error.program "%s is not a program that can be run." "%s não é um programa que se possa executar."
t error.build "There is no test program in %s. Build it first, from the top of tarvo's source tree, with:" \
    "Não há programa de testes em %s. Compile-o primeiro, a partir do diretório de topo do código-fonte do tarvo, com:"
t error.list "The test program %s could not list its cases:" "O programa de testes %s não conseguiu listar os seus casos:"
