/* Percent-decoding of query strings and bodies, in place. */
#ifndef VREL_DECODE_H
#define VREL_DECODE_H

#ifdef __cplusplus
extern "C" {
#endif

int ishexc(int c);
char x2c(char *what);
void urldecode(char *text);
void toup(char *text);
/* data must hold a 0 byte after its length bytes. */
void urldecode_post(char *data, int length);

#ifdef __cplusplus
}
#endif

#endif
