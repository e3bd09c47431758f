// SPDX-FileCopyrightText: 2026 The tarvo authors
// SPDX-License-Identifier: MIT
//
// tarvo's fixed texts, byte for byte, as the tests expect them: the one
// place on the test side that spells them.  It is kept apart from the
// program's own copy on purpose, so that a text changed there by mistake
// fails the tests instead of changing the expectation with it.  The lines a
// case expects are built from these (support.hpp).
#ifndef TARVO_TESTS_TEXTS_HPP
#define TARVO_TESTS_TEXTS_HPP

namespace tarvo_test::text {

// The checks before the split: the argument count, then the directory.
inline constexpr const char* count_error = "ERRO: n\xc3\xbamero de argumentos invalido.\n";
inline constexpr const char* dir_invalid = "Diretorio Inv\xc3\xa1lido ou inexistente: ";  // then the argument
inline constexpr const char* dir_current = "Introduziu o diretorio em que est\xc3\xa1 atualmente a trabalhar\n";
inline constexpr const char* dir_opened = "Introduziu o diretorio: ";  // then the argument

// The identity lines and the termination line, as printf formats.
inline constexpr const char* child_format = "Codigo do Filho:  PID=%5d  PPID=%5d\n";
inline constexpr const char* parent_format = "Codigo do Pai  :  PID=%5d  PPID=%5d\n";
inline constexpr const char* ended_format = "Codigo do Pai  :  Processo filho PID=%5d terminou!\n";
// The pieces of those lines: who speaks, then the fields.
inline constexpr const char* child_label = "Codigo do Filho:  ";
inline constexpr const char* parent_label = "Codigo do Pai  :  ";
inline constexpr const char* child_head = "Codigo do Filho:  PID=";
inline constexpr const char* parent_head = "Codigo do Pai  :  PID=";
inline constexpr const char* ended_head = "Codigo do Pai  :  Processo filho PID=";
inline constexpr const char* ended_tail = " terminou!\n";
inline constexpr const char* pid_label = "PID=";
inline constexpr const char* ppid_label = "  PPID=";

// The child's announcement, and what it prints when the exec failed (with
// no line end).
inline constexpr const char* announcement = "\nExecutando o comando \"ls -1 argv[1]\"\n";
inline constexpr const char* exec_failed = "Se esta mensagem aparecer ocorreu um erro no processoA!";

// The reports on standard error, each followed by ": ", the system's words
// for the error, and a line end.
inline constexpr const char* fork_error = "Erro na funcao fork()";
inline constexpr const char* wait_error = "Erro na funcao waitpid()";
inline constexpr const char* write_error = "Erro na escrita da saida padrao";

}  // namespace tarvo_test::text

#endif  // TARVO_TESTS_TEXTS_HPP
