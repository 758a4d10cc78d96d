/* The content checks: 1 for a finding, 0 for a clean text. */
#ifndef VREL_CHECKS_H
#define VREL_CHECKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* One row of the x86 junk-instruction table. */
typedef struct {
    const char *bytes; /* machine code, length bytes, NUL-terminated */
    int length;
    int active; /* 0: the row never matches */
    int flag_1; /* the flags are not read */
    int flag_2;
    int flag_3;
    int match_mode;    /* 0: all length bytes; 1: the first prefix_length */
    int prefix_length; /* bytes compared in match mode 1 */
    int flag_4;
} junk_instruction;

#define VREL_JUNK_ROWS 79
extern const junk_instruction intel_njunk[VREL_JUNK_ROWS];

int vrel_check_method(const char *method);
int vrel_check_printable(const char *text);
int vrel_check_shellcode(const char *text);
int vrel_check_dotdot(const char *text);
int vrel_check_forbidden_words(const char *text);

#ifdef __cplusplus
}
#endif

#endif
