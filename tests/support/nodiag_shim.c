/* Preloaded into a program to make it run as on a kernel or in a sandbox
 * without socket diagnostics: socket(AF_NETLINK, ..., NETLINK_SOCK_DIAG)
 * fails. With KIVO_SHIM_NO_PROC_NET set, the tables of /proc/net cannot be
 * opened either, so that nothing tells who owns a socket. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

/* Only the presence of the variable counts, so an empty value switches this on too. The ten
   characters compared include the last slash, so the path of the folder itself, without it, is let
   through. The text is taken as given: no link or relative path is resolved. */
static int refused(const char* path) {
  return path && getenv("KIVO_SHIM_NO_PROC_NET") && strncmp(path, "/proc/net/", 10) == 0;
}

/* Other netlink protocols still reach the real call, so only socket diagnostics go missing. */
int socket(int domain, int type, int protocol) {
  static int (*real)(int, int, int);
  if (domain == AF_NETLINK && protocol == NETLINK_SOCK_DIAG) {
    errno = EPROTONOSUPPORT;
    return -1;
  }
  /* RTLD_NEXT finds the definition after this library in the search order; calling socket by name
     here would come back to this function. */
  if (!real) real = (int (*)(int, int, int))dlsym(RTLD_NEXT, "socket");
  return real(domain, type, protocol);
}

/* The parameters before flags come in as given, so openat can have its dirfd, but one of them must
   be called path. OPEN_CALL is expanded where OPEN_LIKE is used, not here. */
#define OPEN_LIKE(name, ...)                                                   \
  int name(__VA_ARGS__, int flags, ...) {                                      \
    static int (*real)();                                                      \
    mode_t mode = 0;                                                           \
    if (flags & (O_CREAT | O_TMPFILE)) {                                       \
      va_list args;                                                            \
      va_start(args, flags);                                                   \
      mode = va_arg(args, mode_t);                                             \
      va_end(args);                                                            \
    }                                                                          \
    if (refused(path)) {                                                       \
      errno = EACCES;                                                          \
      return -1;                                                               \
    }                                                                          \
    if (!real) real = (int (*)())dlsym(RTLD_NEXT, #name);                      \
    return OPEN_CALL;                                                          \
  }

/* Must be defined before the uses below, and again before the openat pair, whose real call takes
   one argument more. */
#define OPEN_CALL real(path, flags, mode)
OPEN_LIKE(open, const char* path)
OPEN_LIKE(open64, const char* path)
#undef OPEN_CALL
#define OPEN_CALL real(dirfd, path, flags, mode)
OPEN_LIKE(openat, int dirfd, const char* path)
OPEN_LIKE(openat64, int dirfd, const char* path)
#undef OPEN_CALL
