/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A student's own tarvo, in plain C, as a class writes it after the lesson:
 * tests/student.sh must find nothing wrong with it.  Each switch below makes
 * a copy of it in another form, as students write it; the faulty ones with
 * one fault each, a fault that students really make.  Sound, in other forms:
 *   -DCOM_WAITID                waitid(P_PID, pid, ...) in place of waitpid
 *   -DCICLO_DE_WAIT             wait() again and again until it returns the child
 *   -DFFLUSH_EM_TUDO            a flush after every printf
 * Faulty:
 *   -DSEM_EXIT_SEM_ARGUMENTO    goes on without an argument, and crashes
 *   -DSEM_FFLUSH_ANTES_DO_FORK  no flush before the fork
 *   -DSEM_FFLUSH_ANTES_DO_WAIT  no flush of the parent's line before the wait
 *   -DCOM_SYSTEM                the child lists with system("ls -1 ...")
 *   -DSEGUNDO_FORK              the child forks again, and that one execs ls
 *   -DNOMES_COM_SCANDIR         the child writes the names itself (scandir)
 *   -DSEM_EXIT_DEPOIS_DO_EXEC   after a failed exec the child goes on
 *   -DESPERA_QUALQUER_FILHO     waits for any child, not for its own
 *   -DESPERA_TODOS              waits for every child it has
 *   -DSLEEP_EM_VEZ_DE_WAIT      sleeps instead of waiting
 *   -DESPERA_SEM_BLOQUEAR       asks with WNOHANG until the child has ended
 *   -DSEM_DOIS_HIFENS           hands the directory to ls without "--"
 * LS is the listing program; the tests build it with tarvo's own.
 */
#define _DEFAULT_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef LS
#define LS "/bin/ls"
#endif

#ifdef FFLUSH_EM_TUDO
#define FLUSH_ALWAYS() fflush(stdout)
#else
#define FLUSH_ALWAYS() ((void) 0)
#endif

int main(int argc, char *argv[])
{
    DIR *dir;
    pid_t pid, pidw;

    if (argc != 2) {
        printf("ERRO: número de argumentos invalido.\n");
        FLUSH_ALWAYS();
#ifndef SEM_EXIT_SEM_ARGUMENTO
        if (argc < 2)
            exit(1);
#endif
    }
    dir = opendir(argv[1]);
    if (dir == NULL) {
        printf("Diretorio Inválido ou inexistente: %s\n", argv[1]);
    } else {
        if (strcmp(argv[1], ".") == 0)
            printf("Introduziu o diretorio em que está atualmente a trabalhar\n");
        else
            printf("Introduziu o diretorio: %s\n", argv[1]);
        closedir(dir);
    }
    FLUSH_ALWAYS();

#ifndef SEM_FFLUSH_ANTES_DO_FORK
    fflush(stdout); /* or the child gets a copy of these lines */
#endif
    pid = fork();
    if (pid == -1) {
        perror("Erro na funcao fork()");
        exit(1);
    }

    if (pid == 0) {
        printf("Codigo do Filho:  PID=%5d  PPID=%5d\n", (int) getpid(), (int) getppid());
        FLUSH_ALWAYS();
        printf("\nExecutando o comando \"ls -1 argv[1]\"\n");
        fflush(stdout); /* or the exec drops these lines */
#if defined(COM_SYSTEM)
        {
            char command[4096];
            snprintf(command, sizeof command, "ls -1 -- '%s'", argv[1]);
            exit(system(command) == 0 ? 0 : 1);
        }
#elif defined(SEGUNDO_FORK)
        {
            pid_t neto = fork();
            if (neto == 0) {
                execl(LS, "ls", "-1", "--", argv[1], (char *) NULL);
                _exit(1);
            }
            waitpid(neto, NULL, 0);
            exit(0);
        }
#elif defined(NOMES_COM_SCANDIR)
        {
            struct dirent **names;
            int n = scandir(argv[1], &names, NULL, alphasort);
            for (int i = 0; i < n; i++)
                if (names[i]->d_name[0] != '.')
                    printf("%s\n", names[i]->d_name);
            exit(0);
        }
#elif defined(SEM_DOIS_HIFENS)
        execl(LS, "ls", "-1", argv[1], (char *) NULL);
#else
        execl(LS, "ls", "-1", "--", argv[1], (char *) NULL);
#endif
        printf("Se esta mensagem aparecer ocorreu um erro no processoA!");
#ifndef SEM_EXIT_DEPOIS_DO_EXEC
        exit(1);
#endif
    }

    printf("Codigo do Pai  :  PID=%5d  PPID=%5d\n", (int) getpid(), (int) getppid());
#ifndef SEM_FFLUSH_ANTES_DO_WAIT
    fflush(stdout); /* or this line waits in the buffer with the parent */
#endif
#if defined(ESPERA_QUALQUER_FILHO)
    pidw = wait(NULL);
#elif defined(ESPERA_TODOS)
    {
        pid_t w;
        pidw = -1;
        while ((w = wait(NULL)) > 0)
            if (w == pid)
                pidw = w;
    }
#elif defined(CICLO_DE_WAIT)
    while ((pidw = wait(NULL)) != pid && pidw != -1)
        ;
#elif defined(COM_WAITID)
    {
        siginfo_t info;
        pidw = waitid(P_PID, (id_t) pid, &info, WEXITED) == -1 ? -1 : info.si_pid;
    }
#elif defined(SLEEP_EM_VEZ_DE_WAIT)
    sleep(1);
    pidw = pid;
#elif defined(ESPERA_SEM_BLOQUEAR)
    while ((pidw = waitpid(pid, NULL, WNOHANG)) == 0)
        usleep(1000);
#else
    pidw = waitpid(pid, NULL, 0);
#endif
    if (pidw == -1) {
        perror("Erro na funcao waitpid()");
        exit(1);
    }
    printf("Codigo do Pai  :  Processo filho PID=%5d terminou!\n", (int) pidw);
    return 0;
}
