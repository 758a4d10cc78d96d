// The content checks and decoders on texts of the sizes a request brings:
// a URI, a query string, a header value and a form body.

#include <string>

#include <benchmark/benchmark.h>

#include "checks.h"
#include "decode.h"
#include "settings.h"

namespace {

char kPasswd[] = "passwd";
char kCmd[] = "cmd.exe";
char kSelect[] = "select";
char *const kWords[] = {kPasswd, kCmd, kSelect};
char kGet[] = "GET";
char kPost[] = "POST";
char kHead[] = "HEAD";
char *const kMethods[] = {kGet, kPost, kHead};

template <size_t N>
void set_list(char *(&slots)[VREL_MAX_ENTRIES], int &count, char *const (&entries)[N]) {
    for (char *entry : entries) {
        slots[count++] = entry;
    }
}

void enable_everything() {
    vrel_conf = vrel_settings{};
    vrel_conf.enabled = 1;
    vrel_conf.method_enabled = 1;
    set_list(vrel_conf.methods, vrel_conf.method_count, kMethods);
    vrel_conf.printable_enabled = 1;
    vrel_conf.shellcodes_enabled = 1;
    vrel_conf.nop_number = 90;
    vrel_conf.dotdot_enabled = 1;
    vrel_conf.fwords_enabled = 1;
    set_list(vrel_conf.words, vrel_conf.word_count, kWords);
}

// Clean text of about the given size, in the mix of a form body.
std::string request_text(size_t size) {
    const std::string unit = "name=John+Smith&city=New%20York&comment=Hello%2C+world%21&";
    std::string text;
    while (text.size() < size) {
        text += unit;
    }
    text.resize(size);
    return text;
}

template <int (*Check)(const char *)>
void BM_Check(benchmark::State &state) {
    enable_everything();
    const std::string text = request_text(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(Check(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_CheckMethod(benchmark::State &state) {
    enable_everything();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel_check_method("post"));
    }
}

void BM_ShellcodeSled(benchmark::State &state) {
    enable_everything();
    const std::string text = request_text(static_cast<size_t>(state.range(0)) / 2) +
                             std::string(static_cast<size_t>(state.range(0)) / 2, '\x90');
    for (auto _ : state) {
        benchmark::DoNotOptimize(vrel_check_shellcode(text.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void decode_query(char *text, int) {
    urldecode(text);
}

template <void (*Decode)(char *, int)>
void BM_Decode(benchmark::State &state) {
    const std::string text = request_text(static_cast<size_t>(state.range(0)));
    std::string buffer;
    for (auto _ : state) {
        buffer = text;
        Decode(buffer.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

constexpr int kUri = 200;
constexpr int kBody = 16384;

BENCHMARK(BM_CheckMethod);
BENCHMARK_TEMPLATE(BM_Check, vrel_check_printable)->Arg(kUri)->Arg(kBody);
BENCHMARK_TEMPLATE(BM_Check, vrel_check_shellcode)->Arg(kUri)->Arg(kBody);
BENCHMARK_TEMPLATE(BM_Check, vrel_check_dotdot)->Arg(kUri)->Arg(kBody);
BENCHMARK_TEMPLATE(BM_Check, vrel_check_forbidden_words)->Arg(kUri)->Arg(kBody);
BENCHMARK(BM_ShellcodeSled)->Arg(kBody);
BENCHMARK_TEMPLATE(BM_Decode, decode_query)->Arg(kUri)->Arg(kBody);
BENCHMARK_TEMPLATE(BM_Decode, urldecode_post)->Arg(kUri)->Arg(kBody);

}  // namespace

BENCHMARK_MAIN();
