// tarvo: lists a directory through a child process.
//
// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// The program checks its argument, forks once, and lets each process say who
// it is: the child then becomes "/bin/ls -1" on the directory, while the
// parent waits for exactly that child and reports that it ended.
//
// Output goes through the buffered standard output stream.  It is flushed by
// hand at the three points where buffered bytes would otherwise go wrong:
// before the fork (the child would get a copy of them), before the exec (the
// new image would drop them) and before the parent's wait (so that its
// identity line is not held back until the listing is done).
//
// Signals are left as tarvo got them: it installs no handler and changes no
// disposition or mask, and the child stays in tarvo's process group, so that
// Ctrl-C, a closed pipe or a kill reach both processes as they would reach
// any command.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The listing program, run by absolute path: PATH is never searched.  A
// system that keeps it elsewhere names it when it builds tarvo.
#ifndef TARVO_LS
#define TARVO_LS "/bin/ls"
#endif
constexpr const char* LS_PATH = TARVO_LS;
// What the child's announcement names as the command it runs.
constexpr const char* cmd = "ls -1 argv[1]";

constexpr const char* MSG_ARGS = "ERRO: número de argumentos invalido.";
constexpr const char* MSG_DIR_INVALIDO = "Diretorio Inválido ou inexistente: %s\n";
constexpr const char* MSG_DIR_ATUAL = "Introduziu o diretorio em que está atualmente a trabalhar";
constexpr const char* MSG_DIR = "Introduziu o diretorio: %s\n";
constexpr const char* MSG_FILHO = "Codigo do Filho:  PID=%5d  PPID=%5d\n";
constexpr const char* MSG_PAI = "Codigo do Pai  :  PID=%5d  PPID=%5d\n";
constexpr const char* MSG_TERMINOU = "Codigo do Pai  :  Processo filho PID=%5d terminou!\n";
constexpr const char* MSG_EXECUTANDO = "\nExecutando o comando \"%s\"\n";
constexpr const char* MSG_EXEC_FALHOU = "Se esta mensagem aparecer ocorreu um erro no processoA!";
constexpr const char* MSG_FORK = "Erro na funcao fork()";
constexpr const char* MSG_WAITPID = "Erro na funcao waitpid()";
constexpr const char* MSG_ESCRITA = "Erro na escrita da saida padrao";

// Owns a directory handle from opendir and closes it when the scope ends.
class Diretorio {
public:
    explicit Diretorio(const char* path) : dirptr_(opendir(path)) {}
    ~Diretorio()
    {
        if (dirptr_ != nullptr) {
            closedir(dirptr_);
        }
    }
    Diretorio(const Diretorio&) = delete;
    Diretorio& operator=(const Diretorio&) = delete;
    Diretorio(Diretorio&&) = delete;
    Diretorio& operator=(Diretorio&&) = delete;

    [[nodiscard]] bool aberto() const { return dirptr_ != nullptr; }

private:
    DIR* dirptr_;
};

// Reports a command line that does not hold exactly one argument.  Only the
// count is examined.
void valida_args(int argc, [[maybe_unused]] char* const argv[])
{
    if (argc != 2) {
        puts(MSG_ARGS);
    }
}

// Reports whether the directory argument opens as a directory.  The handle
// is closed again before the function returns, so none is open at the fork.
void valida_dir(char* const argv[])
{
    const char* const dir = argv[1];
    const Diretorio dirptr(dir);
    if (!dirptr.aberto()) {
        printf(MSG_DIR_INVALIDO, dir);
    } else if (strcmp(dir, ".") == 0) {
        puts(MSG_DIR_ATUAL);
    } else {
        printf(MSG_DIR, dir);
    }
}

// The reason of the first write to standard output that failed, kept until
// it is reported: the report may come long after that write, once other
// calls have changed errno.
int erro_saida = 0;

// Flushes standard output, keeping the reason of the first write that fails.
void descarrega_saida()
{
    if ((fflush(stdout) != 0 || ferror(stdout) != 0) && erro_saida == 0) {
        erro_saida = errno;
    }
}

// Flushes standard output and tells whether every write to it since the last
// report went through.  A write that failed at any point leaves the stream's
// error flag set; the failure is then reported on standard error, once, with
// the reason of the first write that failed.
bool saida_escrita()
{
    descarrega_saida();
    if (ferror(stdout) == 0) {
        return true;
    }
    errno = erro_saida;
    perror(MSG_ESCRITA);
    clearerr(stdout);
    erro_saida = 0;
    return false;
}

// Reports a failed fork; for any other result it does nothing.
void fork_pai(pid_t pid)
{
    if (pid == -1) {
        perror(MSG_FORK);
    }
}

// The child's work: announce the command, then become the listing program.
// The child's lines are flushed before the exec, which would drop them, and
// a failed write of them is reported; the listing goes on all the same.
// Comes back only when the listing program could not be started.
void processoB(char* const argv[])
{
    printf(MSG_EXECUTANDO, cmd);
    saida_escrita(); // flush before the exec
    // "--" ends the listing program's options: a directory argument that
    // begins with "-" is listed as a name and never read as an option.
    execl(LS_PATH, "ls", "-1", "--", argv[1], static_cast<char*>(nullptr));
    printf("%s", MSG_EXEC_FALHOU);
}

// Waits for the one child this process made, retrying when a signal cuts the
// wait short.  Returns that child's identifier, or -1 with errno set.
pid_t espera_filho(pid_t pid)
{
    int status = 0;
    pid_t pidw = 0;
    do {
        pidw = waitpid(pid, &status, 0);
    } while (pidw == -1 && errno == EINTR);
    return pidw;
}

} // namespace

int main(int argc, char* argv[])
{
    valida_args(argc, argv);
    if (argc < 2) {
        // There is no directory to check or to list.
        saida_escrita();
        return EXIT_FAILURE;
    }
    valida_dir(argv);

    descarrega_saida(); // flush before the fork
    const pid_t pid = fork();
    fork_pai(pid);

    switch (pid) {
    case -1:
        saida_escrita();
        return EXIT_FAILURE;

    case 0:
        // A write that failed before the fork is the parent's to report.
        clearerr(stdout);
        erro_saida = 0;
        printf(MSG_FILHO, static_cast<int>(getpid()), static_cast<int>(getppid()));
        processoB(argv);
        return saida_escrita() ? 0 : EXIT_FAILURE;

    default: {
        printf(MSG_PAI, static_cast<int>(getpid()), static_cast<int>(getppid()));
        descarrega_saida(); // flush before the wait
        const pid_t pidw = espera_filho(pid);
        if (pidw == -1) {
            perror(MSG_WAITPID);
            saida_escrita();
            return EXIT_FAILURE;
        }
        printf(MSG_TERMINOU, static_cast<int>(pidw));
        return saida_escrita() ? 0 : EXIT_FAILURE;
    }
    }
}
