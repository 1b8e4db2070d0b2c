/* Times how long a command takes until given pixels are on the X screen:
 *   bench_firstpaint [--pid-file FILE] [--peak FILE] POINTS -- COMMAND [ARGS...]
 *   bench_firstpaint --grab X,Y...
 * POINTS is "X,Y,RRGGBB;X,Y,RRGGBB;..." in root coordinates. The clock
 * starts just before the command is run (exec, or the trigger command for a
 * step) and stops when every point shows its colour; the milliseconds go to
 * standard output. The command is left running; its pid goes to FILE, and
 * with --peak its peak resident size (VmHWM, KiB) half a second later.
 * --grab prints the colours of the points given, for a calibration run. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

struct point {
    int x, y;
    unsigned long rgb;
};

static double now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long pixel_at(Display *d, Window root, int x, int y)
{
    XImage *image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == NULL)
        return ~0ul;
    unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
}

static long peak_kib(pid_t pid)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE *f = fopen(path, "r");
    long kib = -1;
    if (f == NULL)
        return -1;
    while (fgets(line, sizeof line, f) != NULL)
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = strtol(line + 6, NULL, 10);
    fclose(f);
    return kib;
}

int main(int argc, char **argv)
{
    const char *pid_file = NULL, *peak_file = NULL;
    int i = 1;
    Display *d = XOpenDisplay(NULL);
    if (d == NULL) {
        fprintf(stderr, "bench_firstpaint: no display\n");
        return 2;
    }
    Window root = DefaultRootWindow(d);
    if (argc > 1 && strcmp(argv[1], "--grab") == 0) {
        for (i = 2; i < argc; ++i) {
            int x, y;
            if (sscanf(argv[i], "%d,%d", &x, &y) == 2)
                printf("%d,%d,%06lX\n", x, y, pixel_at(d, root, x, y));
        }
        return 0;
    }
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-' && argv[i][2] != '\0'; i += 2) {
        if (strcmp(argv[i], "--pid-file") == 0)
            pid_file = argv[i + 1];
        else if (strcmp(argv[i], "--peak") == 0)
            peak_file = argv[i + 1];
        else
            break;
    }
    if (i + 2 >= argc || strcmp(argv[i + 1], "--") != 0) {
        fprintf(stderr, "usage: bench_firstpaint [--pid-file F] [--peak F] POINTS -- COMMAND...\n");
        return 2;
    }
    struct point points[64];
    int n = 0;
    for (char *s = strtok(argv[i], ";"); s != NULL && n < 64; s = strtok(NULL, ";"))
        if (sscanf(s, "%d,%d,%lx", &points[n].x, &points[n].y, &points[n].rgb) == 3)
            ++n;
    char **command = argv + i + 2;
    double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        /* Not our output: a caller that reads it must not wait for the viewer's end. */
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execvp(command[0], command);
        _exit(127);
    }
    if (pid_file != NULL) {
        FILE *f = fopen(pid_file, "w");
        if (f != NULL) {
            fprintf(f, "%d\n", (int)pid);
            fclose(f);
        }
    }
    for (;;) {
        int all = 1;
        for (int k = 0; k < n && all; ++k)
            all = pixel_at(d, root, points[k].x, points[k].y) == points[k].rgb;
        if (all)
            break;
        if (now_ms() - start > 30000) {
            fprintf(stderr, "bench_firstpaint: the pixels did not come within 30 s\n");
            return 1;
        }
        usleep(500);
    }
    printf("%.1f\n", now_ms() - start);
    fflush(stdout);
    if (peak_file != NULL) {
        usleep(500000);
        FILE *f = fopen(peak_file, "w");
        if (f != NULL) {
            fprintf(f, "%ld\n", peak_kib(pid));
            fclose(f);
        }
    }
    /* A step's trigger ends by itself; a viewer is ended by the caller. */
    int status;
    waitpid(pid, &status, WNOHANG);
    return 0;
}
