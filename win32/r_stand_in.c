/* A stand-in for R.dll, for testing tolvane.dll under Wine: R_alloc hands
 * out storage, as R does, and records every request. */

#include <stdint.h>
#include <stdlib.h>

#define MAX_REQUESTS 64

static uint64_t request_nelem[MAX_REQUESTS];
static int request_eltsize[MAX_REQUESTS];
static void *blocks[MAX_REQUESTS];
static int n_requests;

/* Like R, a request for no storage gives a null pointer. */
__declspec(dllexport) char *R_alloc(size_t nelem, int eltsize) {
    void *p = NULL;
    if (n_requests == MAX_REQUESTS)
        abort();
    if (nelem > 0 && eltsize > 0)
        p = malloc(nelem * (size_t)eltsize);
    request_nelem[n_requests] = nelem;
    request_eltsize[n_requests] = eltsize;
    blocks[n_requests++] = p;
    return (char *)p;
}

/* Copies out the requests since the last reset; returns their number. */
__declspec(dllexport) int stand_in_requests(uint64_t *nelem, int *eltsize, int max) {
    int i;
    for (i = 0; i < n_requests && i < max; ++i) {
        nelem[i] = request_nelem[i];
        eltsize[i] = request_eltsize[i];
    }
    return n_requests;
}

/* Frees what R_alloc handed out, as R does when a .C call returns. */
__declspec(dllexport) void stand_in_reset(void) {
    int i;
    for (i = 0; i < n_requests; ++i)
        free(blocks[i]);
    n_requests = 0;
}
