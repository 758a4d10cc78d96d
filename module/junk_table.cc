// The x86 instructions that act as no-operations in a NOP sled. Only the
// one-byte rows take part; the longer encodings are kept, switched off.

#include "checks.h"

namespace {

// An active one-byte instruction, compared whole.
constexpr junk_instruction junk(const char *byte) {
    return {byte, 1, 1, 0, 0, 0, 0, 0, 0};
}

// Two-byte register-only instructions, compared whole; inactive.
constexpr junk_instruction register_only(const char *bytes) {
    return {bytes, 2, 0, 0, 0, 0, 0, 0, 0};
}

// Instructions ending in an 8-bit immediate (stored as 0x42), compared on
// their opcode bytes only; inactive.
constexpr junk_instruction with_imm8(const char *bytes, int length) {
    return {bytes, length, 0, 0, 0, 0, 1, length - 1, 0};
}

}  // namespace

const junk_instruction intel_njunk[VREL_JUNK_ROWS] = {
    junk("\x50"),                  // push eax
    junk("\x51"),                  // push ecx
    junk("\x52"),                  // push edx
    junk("\x53"),                  // push ebx
    junk("\x54"),                  // push esp
    junk("\x55"),                  // push ebp
    junk("\x56"),                  // push esi
    junk("\x57"),                  // push edi
    junk("\x58"),                  // pop eax
    junk("\x59"),                  // pop ecx
    junk("\x5A"),                  // pop edx
    junk("\x5B"),                  // pop ebx
    junk("\x5D"),                  // pop ebp
    junk("\x5E"),                  // pop esi
    junk("\x5F"),                  // pop edi
    junk("\x60"),                  // pusha
    junk("\x9B"),                  // wait
    junk("\x9C"),                  // pushfd
    junk("\x9E"),                  // sahf
    junk("\x99"),                  // cdq
    junk("\x96"),                  // xchg eax, esi
    junk("\x97"),                  // xchg eax, edi
    junk("\x95"),                  // xchg eax, ebp
    junk("\x93"),                  // xchg eax, ebx
    junk("\x91"),                  // xchg eax, ecx
    junk("\x90"),                  // nop
    with_imm8("\xC1\xE0\x42", 3),  // shl eax, imm8
    junk("\x4D"),                  // dec ebp
    with_imm8("\xC1\xE8\x42", 3),  // shr eax, imm8
    junk("\x48"),                  // dec eax
    with_imm8("\xC1\xF8\x42", 3),  // sar eax, imm8
    junk("\x47"),                  // inc edi
    with_imm8("\xC1\xC0\x42", 3),  // rol eax, imm8
    junk("\x4F"),                  // dec edi
    with_imm8("\xC1\xC8\x42", 3),  // ror eax, imm8
    junk("\x40"),                  // inc eax
    with_imm8("\x6B\xC0\x42", 3),  // imul eax, eax, imm8
    junk("\x41"),                  // inc ecx
    with_imm8("\x83\xC0\x42", 3),  // add eax, imm8
    junk("\x37"),                  // aaa
    with_imm8("\x83\xE8\x42", 3),  // sub eax, imm8
    junk("\x3F"),                  // aas
    with_imm8("\x83\xE0\x42", 3),  // and eax, imm8
    junk("\x97"),                  // xchg eax, edi
    with_imm8("\x83\xC8\x42", 3),  // or eax, imm8
    junk("\x46"),                  // inc esi
    with_imm8("\x83\xF0\x42", 3),  // xor eax, imm8
    junk("\x4E"),                  // dec esi
    with_imm8("\x83\xF8\x42", 3),  // cmp eax, imm8
    junk("\xF8"),                  // clc
    with_imm8("\x83\xF9\x42", 3),  // cmp ecx, imm8
    junk("\x92"),                  // xchg eax, edx
    with_imm8("\x83\xFA\x42", 3),  // cmp edx, imm8
    junk("\xFC"),                  // cld
    with_imm8("\xB0\x42", 2),      // mov al, imm8
    junk("\x98"),                  // cwde
    register_only("\x31\xC0"),     // xor eax, eax
    junk("\x27"),                  // daa
    register_only("\x31\xDB"),     // xor ebx, ebx
    junk("\x2F"),                  // das
    register_only("\x31\xC9"),     // xor ecx, ecx
    junk("\x9F"),                  // lahf
    register_only("\x85\xC0"),     // test eax, eax
    junk("\xF9"),                  // stc
    register_only("\x85\xDB"),     // test ebx, ebx
    junk("\x4A"),                  // dec edx
    register_only("\xF7\xD0"),     // not eax
    junk("\x44"),                  // inc esp
    register_only("\x87\xDB"),     // xchg ebx, ebx
    junk("\x42"),                  // inc edx
    register_only("\x87\xC9"),     // xchg ecx, ecx
    junk("\x43"),                  // inc ebx
    register_only("\x8C\xD8"),     // mov eax, ds
    junk("\x49"),                  // dec ecx
    junk("\x4B"),                  // dec ebx
    junk("\xF5"),                  // cmc
    junk("\x45"),                  // inc ebp
    junk("\x4C"),                  // dec esp
    register_only("\x8C\xC0"),     // mov eax, es
};
