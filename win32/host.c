/* A 32-bit Windows host for tolvane.dll: loads it as R does, finds `em` by
 * name, runs it on every case of a file written by the Linux side, and
 * writes back what it left in its arguments and the R_alloc requests it
 * made. Also prints the module's version description.
 *
 *   host.exe CASES RESULTS
 *
 * Both files are little-endian. CASES: int32 count, then per case the five
 * count arguments n_pairs, n_subjects, n_haps, max_pass and converged
 * (int32), tolerance and loglik (double), and eight arrays, each an int32
 * length followed by its elements: hap_freq, pair_weight, pair_post (double),
 * pair_hap1, pair_hap2, pair_subject, subject_weight, subject_npairs
 * (int32). RESULTS: int32 count, then per case pass_count and converged
 * (int32), loglik (double), hap_freq and pair_post (as above), and the
 * requests: int32 number, then per request uint64 nelem and int32 eltsize. */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

typedef void (*em_routine)(double *, int *, int *, int *, double *, int *, double *, double *,
                           int *, int *, int *, int *, int *, int *, double *, int *);
typedef int (*requests_routine)(uint64_t *, int *, int);
typedef void (*reset_routine)(void);

static FILE *in, *out;

static void fail(const char *what) {
    fprintf(stderr, "host: %s\n", what);
    exit(2);
}

static void get(void *p, size_t size, size_t n) {
    if (n && fread(p, size, n, in) != n)
        fail("truncated cases file");
}

static void put(const void *p, size_t size, size_t n) {
    if (n && fwrite(p, size, n, out) != n)
        fail("cannot write results");
}

/* An array of exactly its stored length. */
static void *get_array(size_t size, int32_t *length) {
    void *p;
    get(length, 4, 1);
    if (*length < 0)
        fail("negative array length");
    p = malloc(*length ? (size_t)*length * size : 1);
    if (!p)
        fail("out of memory");
    get(p, size, (size_t)*length);
    return p;
}

static void print_description(void) {
    DWORD ignored, size = GetFileVersionInfoSizeA("tolvane.dll", &ignored);
    void *info, *value;
    UINT length;
    if (size == 0)
        fail("tolvane.dll has no version record");
    info = malloc(size);
    if (!info || !GetFileVersionInfoA("tolvane.dll", 0, size, info))
        fail("cannot read the version record");
    if (!VerQueryValueA(info, "\\StringFileInfo\\040904b0\\FileDescription", &value, &length))
        fail("the version record has no FileDescription");
    printf("FileDescription: %s\n", (const char *)value);
    if (VerQueryValueA(info, "\\StringFileInfo\\040904b0\\FileVersion", &value, &length))
        printf("FileVersion: %s\n", (const char *)value);
    free(info);
}

int main(int argc, char **argv) {
    HMODULE module, r_module;
    em_routine em;
    requests_routine requests;
    reset_routine reset;
    int32_t count, c;

    if (argc != 3)
        fail("usage: host.exe CASES RESULTS");
    module = LoadLibraryA("tolvane.dll");
    if (!module)
        fail("cannot load tolvane.dll");
    em = (em_routine)(void (*)(void))GetProcAddress(module, "em");
    if (!em)
        fail("tolvane.dll does not export em");
    r_module = GetModuleHandleA("R.dll");
    if (!r_module)
        fail("tolvane.dll did not load R.dll");
    requests = (requests_routine)(void (*)(void))GetProcAddress(r_module, "stand_in_requests");
    reset = (reset_routine)(void (*)(void))GetProcAddress(r_module, "stand_in_reset");
    if (!requests || !reset)
        fail("R.dll is not the stand-in");
    print_description();

    in = fopen(argv[1], "rb");
    out = fopen(argv[2], "wb");
    if (!in || !out)
        fail("cannot open the files");
    get(&count, 4, 1);
    put(&count, 4, 1);
    for (c = 0; c < count; ++c) {
        int32_t counts[5], lengths[8], n_requests, i;
        double tolerance, loglik;
        double *hap_freq, *pair_weight, *pair_post;
        int *pair_hap1, *pair_hap2, *pair_subject, *subject_weight, *subject_npairs;
        int pass_count = -1;
        uint64_t nelem[16];
        int eltsize[16];

        get(counts, 4, 5);
        get(&tolerance, 8, 1);
        get(&loglik, 8, 1);
        hap_freq = get_array(8, &lengths[0]);
        pair_weight = get_array(8, &lengths[1]);
        pair_post = get_array(8, &lengths[2]);
        pair_hap1 = get_array(4, &lengths[3]);
        pair_hap2 = get_array(4, &lengths[4]);
        pair_subject = get_array(4, &lengths[5]);
        subject_weight = get_array(4, &lengths[6]);
        subject_npairs = get_array(4, &lengths[7]);

        reset();
        em(&tolerance, &counts[3], &pass_count, &counts[4], hap_freq, &counts[0], pair_weight,
           pair_post, pair_hap1, pair_hap2, pair_subject, subject_weight, subject_npairs,
           &counts[1], &loglik, &counts[2]);
        n_requests = requests(nelem, eltsize, 16);

        put(&pass_count, 4, 1);
        put(&counts[4], 4, 1);
        put(&loglik, 8, 1);
        put(&lengths[0], 4, 1);
        put(hap_freq, 8, (size_t)lengths[0]);
        put(&lengths[2], 4, 1);
        put(pair_post, 8, (size_t)lengths[2]);
        put(&n_requests, 4, 1);
        for (i = 0; i < n_requests && i < 16; ++i) {
            put(&nelem[i], 8, 1);
            put(&eltsize[i], 4, 1);
        }
        reset();
        free(hap_freq);
        free(pair_weight);
        free(pair_post);
        free(pair_hap1);
        free(pair_hap2);
        free(pair_subject);
        free(subject_weight);
        free(subject_npairs);
    }
    fclose(out);
    fclose(in);
    printf("ran %d cases\n", (int)count);
    return 0;
}
