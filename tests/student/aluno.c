/*
 * SPDX-FileCopyrightText: 2026 The tarvo authors
 * SPDX-License-Identifier: MIT
 *
 * A student's own tarvo, in plain C, as a class writes it after the lesson:
 * tests/student.sh must find nothing wrong with it.  Each switch below makes
 * the copy with one of the faults that the lesson teaches:
 *   -DSEM_FFLUSH_ANTES_DO_FORK  no flush before the fork
 *   -DESPERA_QUALQUER_FILHO     waits for any child, not for its own
 *   -DSEM_DOIS_HIFENS           hands the directory to ls without "--"
 * LS is the listing program; the tests build it with tarvo's own.
 */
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

int main(int argc, char *argv[])
{
    DIR *dir;
    pid_t pid, pidw;

    if (argc != 2) {
        printf("ERRO: número de argumentos invalido.\n");
        if (argc < 2)
            exit(1);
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
        printf("\nExecutando o comando \"ls -1 argv[1]\"\n");
        fflush(stdout); /* or the exec drops these lines */
#ifndef SEM_DOIS_HIFENS
        execl(LS, "ls", "-1", "--", argv[1], (char *) NULL);
#else
        execl(LS, "ls", "-1", argv[1], (char *) NULL);
#endif
        printf("Se esta mensagem aparecer ocorreu um erro no processoA!");
        exit(1);
    }

    printf("Codigo do Pai  :  PID=%5d  PPID=%5d\n", (int) getpid(), (int) getppid());
    fflush(stdout); /* or this line waits in the buffer with the parent */
#ifndef ESPERA_QUALQUER_FILHO
    pidw = waitpid(pid, NULL, 0);
#else
    pidw = wait(NULL);
#endif
    if (pidw == -1) {
        perror("Erro na funcao waitpid()");
        exit(1);
    }
    printf("Codigo do Pai  :  Processo filho PID=%5d terminou!\n", (int) pidw);
    return 0;
}
