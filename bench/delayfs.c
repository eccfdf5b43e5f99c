// delayfs: a read-only passthrough file system (removals aside, when asked) that makes every
// call wait a fixed time first, to stand in for a folder on a network share.
//
//   delayfs ROOT MOUNTPOINT [--delay-ms D] [--threads N] [--max-background N] [--no-types]
//                           [--removals] [--log FILE] [--foreground]
//
// Lookups (stat), open, opendir, readdir, read, readlink, access and statfs each sleep D
// milliseconds (default 5) before they do the real call on ROOT; close and closedir do not, as
// a network client sends nothing on closing a file it only read. Calls are served by up to N
// threads at once (default 256), so concurrent calls overlap their delays as the requests of a
// network client with many in flight do; --max-background raises the kernel's limit on
// read-ahead requests in flight (default 256, the kernel's own is 12).
//
// What the kernel keeps: names and attributes for one second (a client's attribute cache),
// nothing of a file's contents once it is opened again (close-to-open, as on NFS). Listings
// come a page at a time, one delayed call each, without attributes; with --no-types they carry
// no entry types either, as some shares give them, so a reader has to stat every name.
// --removals lets files be removed (unlink, delayed as the other calls are), so that a move
// from the share can be timed; nothing else is ever written.
//
// The kernel sends the first lookup of each name in a folder one at a time (later ones, once
// the name is known, go out side by side): look every name up once after mounting (ls -l) and
// wait out the cache before timing anything.
//
// --log FILE appends one line per delayed call:
//   START END OP THREAD OFFSET SIZE PATH
// with START and END in seconds of CLOCK_MONOTONIC, so it lines up with other programs' steady
// clocks. Without --foreground the program returns once the mount is up; unmount with
// fusermount3 -u MOUNTPOINT.
#define FUSE_USE_VERSION 314
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static struct {
    int root;          // ROOT, opened once; every call works relative to it
    long delayNs;
    int threads;
    int maxBackground;
    int noTypes;
    int removals;
    int log;           // -1 without --log
} g = {-1, 5000000L, 256, 256, 0, 0, -1};

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The round trip of one call. Sleeps through interruptions, so every call waits the full time.
static double wait_round_trip(void)
{
    const double start = now();
    struct timespec left = {g.delayNs / 1000000000L, g.delayNs % 1000000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return start;
}

static void note(double start, const char* op, long long offset, long long size, const char* path)
{
    if (g.log < 0)
        return;
    char line[PATH_MAX + 128];
    const int n = snprintf(line, sizeof line, "%.6f %.6f %s %ld %lld %lld %s\n", start, now(), op,
                           (long)syscall(SYS_gettid), offset, size, path);
    if (n > 0)
        (void)!write(g.log, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);  // O_APPEND: whole lines
}

// FUSE paths start with '/'; ROOT-relative ones do not ("." for the root itself).
static const char* rel(const char* path)
{
    while (*path == '/')
        ++path;
    return *path ? path : ".";
}

static void* df_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    cfg->entry_timeout = 1.0;
    cfg->attr_timeout = 1.0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    cfg->nullpath_ok = 0;  // reads carry their path, for the log
    cfg->hard_remove = 1;  // a file still open is removed, not hidden under another name
    // Listings bring names only; every stat is a call of its own, as on a share.
    conn->want &= ~(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    if (conn->capable & FUSE_CAP_PARALLEL_DIROPS)
        conn->want |= FUSE_CAP_PARALLEL_DIROPS;  // lookups in one folder side by side
    if (conn->capable & FUSE_CAP_ASYNC_READ)
        conn->want |= FUSE_CAP_ASYNC_READ;
    conn->max_background = (unsigned)g.maxBackground;
    conn->congestion_threshold = (unsigned)(g.maxBackground * 3 / 4);
    return NULL;
}

static int df_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    const double t = wait_round_trip();
    const int r = fi ? fstat((int)fi->fh, st) : fstatat(g.root, rel(path), st, AT_SYMLINK_NOFOLLOW);
    note(t, "getattr", 0, 0, path ? path : "-");
    return r == 0 ? 0 : -errno;
}

static int df_access(const char* path, int mask)
{
    const double t = wait_round_trip();
    const int r = faccessat(g.root, rel(path), mask, 0);
    note(t, "access", 0, 0, path);
    return r == 0 ? 0 : -errno;
}

static int df_readlink(const char* path, char* buf, size_t size)
{
    const double t = wait_round_trip();
    const ssize_t n = readlinkat(g.root, rel(path), buf, size - 1);
    note(t, "readlink", 0, 0, path);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

static int df_open(const char* path, struct fuse_file_info* fi)
{
    const double t = wait_round_trip();
    int r = 0;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        r = -EROFS;
    } else {
        const int fd = openat(g.root, rel(path), O_RDONLY | O_CLOEXEC | (fi->flags & O_NOFOLLOW));
        if (fd < 0)
            r = -errno;
        else
            fi->fh = (uint64_t)fd;
    }
    fi->keep_cache = 0;  // contents read anew at each open, as a share's client does
    fi->noflush = 1;     // nothing to flush on closing a file that was only read
    note(t, "open", 0, 0, path);
    return r;
}

static int df_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    const double t = wait_round_trip();
    const ssize_t n = pread((int)fi->fh, buf, size, offset);
    note(t, "read", (long long)offset, (long long)size, path ? path : "-");
    return n < 0 ? -errno : (int)n;
}

static int df_release(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    close((int)fi->fh);
    return 0;
}

static int df_unlink(const char* path)
{
    const double t = wait_round_trip();
    const int r = g.removals ? unlinkat(g.root, rel(path), 0) : (errno = EROFS, -1);
    note(t, "unlink", 0, 0, path);
    return r == 0 ? 0 : -errno;
}

static int df_statfs(const char* path, struct statvfs* st)
{
    const double t = wait_round_trip();
    const int r = fstatvfs(g.root, st);
    note(t, "statfs", 0, 0, path);
    return r == 0 ? 0 : -errno;
}

// An open listing and where it stands: the position of the next entry to hand out.
struct listing {
    DIR* dir;
    long position;
};

static int df_opendir(const char* path, struct fuse_file_info* fi)
{
    const double t = wait_round_trip();
    int r = 0;
    const int fd = openat(g.root, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct listing* l = fd < 0 ? NULL : calloc(1, sizeof *l);
    if (fd < 0) {
        r = -errno;
    } else if (!l || !(l->dir = fdopendir(fd))) {
        r = l ? -errno : -ENOMEM;
        close(fd);
        free(l);
    } else {
        l->position = telldir(l->dir);
        fi->fh = (uint64_t)(uintptr_t)l;
    }
    note(t, "opendir", 0, 0, path);
    return r;
}

// One page of entries per call: each entry carries the offset of the next, and an entry that
// does not fit is handed out again by the next call.
static int df_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info* fi,
                      enum fuse_readdir_flags flags)
{
    (void)flags;
    const double t = wait_round_trip();
    struct listing* l = (struct listing*)(uintptr_t)fi->fh;
    if (offset != l->position) {
        seekdir(l->dir, (long)offset);
        l->position = (long)offset;
    }
    int handed = 0;
    for (;;) {
        errno = 0;
        const struct dirent* e = readdir(l->dir);
        if (!e)
            break;
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        if (!g.noTypes && e->d_type != DT_UNKNOWN)
            st.st_mode = (mode_t)DTTOIF(e->d_type);
        const long next = telldir(l->dir);
        if (fill(buf, e->d_name, &st, (off_t)next, 0)) {
            seekdir(l->dir, l->position);
            break;
        }
        l->position = next;
        ++handed;
    }
    note(t, "readdir", (long long)offset, handed, path ? path : "-");
    return 0;
}

static int df_releasedir(const char* path, struct fuse_file_info* fi)
{
    (void)path;
    struct listing* l = (struct listing*)(uintptr_t)fi->fh;
    closedir(l->dir);
    free(l);
    return 0;
}

static const struct fuse_operations operations = {
    .init = df_init,
    .getattr = df_getattr,
    .access = df_access,
    .readlink = df_readlink,
    .open = df_open,
    .read = df_read,
    .release = df_release,
    .unlink = df_unlink,
    .statfs = df_statfs,
    .opendir = df_opendir,
    .readdir = df_readdir,
    .releasedir = df_releasedir,
};

static void usage(const char* problem)
{
    fprintf(stderr,
            "delayfs: %s\n"
            "usage: delayfs ROOT MOUNTPOINT [--delay-ms D] [--threads N] [--max-background N] [--no-types]\n"
            "                               [--removals] [--log FILE] [--foreground]\n",
            problem);
    exit(1);
}

static long whole(const char* option, const char* text, long low, long high)
{
    char* end = NULL;
    const long v = strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) {
        fprintf(stderr, "delayfs: %s takes a whole number from %ld to %ld\n", option, low, high);
        exit(1);
    }
    return v;
}

int main(int argc, char** argv)
{
    const char* root = NULL;
    const char* mountpoint = NULL;
    const char* logPath = NULL;
    int foreground = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const int hasValue = i + 1 < argc;
        if (strcmp(a, "--delay-ms") == 0 && hasValue) {
            char* end = NULL;
            const double ms = strtod(argv[++i], &end);
            if (*end || !(ms >= 0 && ms <= 10000))
                usage("--delay-ms takes milliseconds from 0 to 10000");
            g.delayNs = (long)(ms * 1e6 + 0.5);
        } else if (strcmp(a, "--threads") == 0 && hasValue) {
            g.threads = (int)whole(a, argv[++i], 1, 100000);
        } else if (strcmp(a, "--max-background") == 0 && hasValue) {
            g.maxBackground = (int)whole(a, argv[++i], 1, 65535);
        } else if (strcmp(a, "--log") == 0 && hasValue) {
            logPath = argv[++i];
        } else if (strcmp(a, "--no-types") == 0) {
            g.noTypes = 1;
        } else if (strcmp(a, "--removals") == 0) {
            g.removals = 1;
        } else if (strcmp(a, "--foreground") == 0) {
            foreground = 1;
        } else if (a[0] == '-') {
            usage("unknown option or missing value");
        } else if (!root) {
            root = a;
        } else if (!mountpoint) {
            mountpoint = a;
        } else {
            usage("one ROOT and one MOUNTPOINT");
        }
    }
    if (!root || !mountpoint)
        usage("ROOT and MOUNTPOINT are needed");
    g.root = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.root < 0) {
        fprintf(stderr, "delayfs: cannot open %s: %s\n", root, strerror(errno));
        return 1;
    }
    if (logPath) {
        g.log = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (g.log < 0) {
            fprintf(stderr, "delayfs: cannot open %s: %s\n", logPath, strerror(errno));
            return 1;
        }
    }

    char* fuseArgv[] = {argv[0], "-o",
                        g.removals ? "default_permissions,fsname=delayfs,subtype=delayfs"
                                   : "ro,default_permissions,fsname=delayfs,subtype=delayfs",
                        NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    struct fuse* fs = fuse_new(&args, &operations, sizeof operations, NULL);
    if (!fs)
        return 1;
    int status = 1;
    if (fuse_mount(fs, mountpoint) == 0) {
        if (fuse_daemonize(foreground) == 0 && fuse_set_signal_handlers(fuse_get_session(fs)) == 0) {
            struct fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_clone_fd(loop, 1);
            fuse_loop_cfg_set_max_threads(loop, (unsigned)g.threads);
            fuse_loop_cfg_set_idle_threads(loop, (unsigned)g.threads);  // no thread churn between bursts
            status = fuse_loop_mt(fs, loop) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(fuse_get_session(fs));
        }
        fuse_unmount(fs);
    }
    fuse_destroy(fs);
    return status;
}
