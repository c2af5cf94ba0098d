/* The floor of a page that crosses three processes: a minimal relay with the
 * shape of ours, browser -> front -> middle -> leaf, over kept loopback
 * connections, the leaf answering every request with the same bytes from
 * memory. Nothing is parsed or rewritten on the way, so what one of its
 * pages costs is what the path itself costs: the accepts, reads, writes
 * and wake-ups of three processes and their kept connections.
 *
 *   relayfloor leaf PORT BYTES [threads]  answers each request line with BYTES
 *   relayfloor middle PORT NEXT [WORKERS] relays request lines and replies
 *   relayfloor front PORT NEXT [LINKS]    HTTP to browsers, one reply a request
 *
 * Between the processes a request is one line and a reply is its length
 * (8 bytes, big-endian) and its bytes; requests on a kept connection are
 * answered in order. The front closes a browser's connection after the
 * reply, as the benchmark asks ("Connection: close").
 *
 * Without the last argument each process waits in one epoll set and each
 * hop is one kept connection that carries every browser's requests, so a
 * wake-up finds several of them under load. With it, each hop carries one
 * request at a time a connection, as a session of our daemon does: the
 * front keeps LINKS connections to the middle and a request waits for a
 * free one; the middle is WORKERS processes, each taking one of them and
 * its own connection to the leaf, waiting for the leaf's reply before it
 * reads the next request; the leaf answers each connection from a thread
 * of its own. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

typedef struct {
  char* data;
  size_t length, capacity, start;
} Buffer;

typedef struct Link Link;
struct Link {
  int fd;
  Buffer in, out;
  int closeWhenSent; /* a browser's connection */
  int queued, gone;  /* replies due to it; it closed meanwhile */
  int dead;          /* closed; freed after the events at hand */
  Link* nextDead;
  int isNext;        /* a connection to the next process */
  Link* asker;       /* one request at a time: whose reply it carries */
};

static int g_epoll;

static void fail(const char* what) {
  perror(what);
  exit(1);
}

static void append(Buffer* b, const char* data, size_t n) {
  if (b->start == b->length) {
    b->start = b->length = 0;
  } else if (b->start && b->length + n > b->capacity && b->start >= b->length - b->start) {
    /* Moved only when less is moved than is freed. */
    memmove(b->data, b->data + b->start, b->length - b->start);
    b->length -= b->start;
    b->start = 0;
  }
  if (b->length + n > b->capacity) {
    size_t c = b->capacity ? b->capacity : 4096;
    while (b->length + n > c) c *= 2;
    b->data = realloc(b->data, c);
    if (!b->data) fail("realloc");
    b->capacity = c;
  }
  memcpy(b->data + b->length, data, n);
  b->length += n;
}

static size_t pending(const Buffer* b) { return b->length - b->start; }

static Link* newLink(int fd, int closeWhenSent) {
  Link* l = calloc(1, sizeof *l);
  if (!l) fail("calloc");
  l->fd = fd;
  l->closeWhenSent = closeWhenSent;
  struct epoll_event e = {.events = EPOLLIN, .data.ptr = l};
  if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, fd, &e) != 0) fail("epoll_ctl");
  return l;
}

/* A closed link is freed once the events of its wait are handled: a later
 * event of the same wait may still name it. */
static Link* g_dead;

static void dropLink(Link* l) {
  close(l->fd);
  l->dead = 1;
  l->nextDead = g_dead;
  g_dead = l;
}

static void freeDeadLinks(void) {
  while (g_dead) {
    Link* l = g_dead;
    g_dead = l->nextDead;
    free(l->in.data);
    free(l->out.data);
    free(l);
  }
}

static void watchOutput(Link* l, int on) {
  struct epoll_event e = {.events = EPOLLIN | (on ? EPOLLOUT : 0), .data.ptr = l};
  epoll_ctl(g_epoll, EPOLL_CTL_MOD, l->fd, &e);
}

/* Writes what is pending; 1 when all of it went, 0 when the rest waits,
 * -1 on a broken link. */
static int flush(Link* l) {
  while (pending(&l->out)) {
    ssize_t n = send(l->fd, l->out.data + l->out.start, pending(&l->out), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      watchOutput(l, 1);
      return 0;
    }
    if (n <= 0) return -1;
    l->out.start += (size_t)n;
  }
  l->out.start = l->out.length = 0;
  return 1;
}

/* Sends the two pieces now where the socket takes them, the rest when it
 * can (after what waits already); 1 when all went, 0 when some waits, -1
 * on a broken link. */
static int sendOn2(Link* l, const char* a, size_t an, const char* b, size_t bn) {
  size_t sent = 0;
  if (!pending(&l->out)) {
    struct iovec v[2] = {{(void*)a, an}, {(void*)b, bn}};
    ssize_t n;
    do n = writev(l->fd, v, bn ? 2 : 1);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN) return -1;
    sent = n > 0 ? (size_t)n : 0;
    if (sent == an + bn) return 1;
  }
  if (sent < an) append(&l->out, a + sent, an - sent);
  const size_t bSent = sent > an ? sent - an : 0;
  append(&l->out, b + bSent, bn - bSent);
  watchOutput(l, 1);
  return 0;
}

static int sendOn(Link* l, const char* data, size_t n) { return sendOn2(l, data, n, NULL, 0); }

static int listenOn(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0) fail("bind");
  if (listen(fd, 1024) != 0) fail("listen");
  return fd;
}

/* The kept connection to the next process, which must be listening. */
static int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) fail("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (fcntl(fd, F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
  return fd;
}

/* Reads what the socket holds; 0 at its end or on an error. */
static int fill(Link* l) {
  char chunk[65536];
  for (;;) {
    ssize_t n = recv(l->fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      append(&l->in, chunk, (size_t)n);
      if ((size_t)n < sizeof chunk) return 1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return 1;
    return 0;
  }
}

/* The links whose replies are due, in the order of their requests (a
 * link may wait for several). */
static Link** g_due;
static size_t g_dueFirst, g_dueCount, g_dueCapacity;

static void enqueue(Link* l) {
  if (g_dueCount == g_dueCapacity) {
    size_t c = g_dueCapacity ? g_dueCapacity * 2 : 1024;
    Link** grown = malloc(c * sizeof *grown);
    if (!grown) fail("malloc");
    for (size_t i = 0; i < g_dueCount; ++i) grown[i] = g_due[(g_dueFirst + i) % g_dueCapacity];
    free(g_due);
    g_due = grown;
    g_dueFirst = 0;
    g_dueCapacity = c;
  }
  g_due[(g_dueFirst + g_dueCount++) % g_dueCapacity] = l;
  ++l->queued;
}

static Link* dequeue(void) {
  if (!g_dueCount) fail("a reply that nobody asked for");
  Link* l = g_due[g_dueFirst];
  g_dueFirst = (g_dueFirst + 1) % g_dueCapacity;
  --g_dueCount;
  --l->queued;
  return l;
}

/* A complete reply at the start of the buffer: its whole length with the
 * head, or 0 while it is still coming. */
static size_t framed(const Buffer* b) {
  if (pending(b) < 8) return 0;
  const unsigned char* p = (const unsigned char*)b->data + b->start;
  uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = n << 8 | p[i];
  return pending(b) >= 8 + n ? (size_t)(8 + n) : 0;
}

/* Blocking sends of the roles that carry one request at a time. */
static int sendWhole(int fd, const char* data, size_t n) {
  while (n) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    data += w;
    n -= (size_t)w;
  }
  return 1;
}

typedef struct {
  int fd;
  const Buffer* page;
} LeafConnection;

/* The leaf's thread of one connection: answers its request lines in turn. */
static void* answerConnection(void* arg) {
  LeafConnection* c = arg;
  char in[4096];
  size_t kept = 0;
  for (;;) {
    ssize_t n = recv(c->fd, in + kept, sizeof in - kept, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    kept += (size_t)n;
    size_t start = 0;
    char* line;
    while ((line = memchr(in + start, '\n', kept - start)) != NULL) {
      if (!sendWhole(c->fd, c->page->data, c->page->length)) goto done;
      start = (size_t)(line - in) + 1;
    }
    memmove(in, in + start, kept - start);
    kept -= start;
    if (kept == sizeof in) break; /* longer than any request line */
  }
done:
  close(c->fd);
  free(c);
  return NULL;
}

static void leafThreads(int listener, const Buffer* page) {
  pthread_attr_t detached;
  pthread_attr_init(&detached);
  pthread_attr_setdetachstate(&detached, PTHREAD_CREATE_DETACHED);
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) fail("accept4");
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    LeafConnection* c = malloc(sizeof *c);
    if (!c) fail("malloc");
    c->fd = fd;
    c->page = page;
    pthread_t thread;
    if (pthread_create(&thread, &detached, answerConnection, c) != 0) fail("pthread_create");
  }
}

/* A worker of the middle: takes one connection from the front at a time
 * and relays its requests over its own connection to the leaf, each reply
 * whole before the next request is read. */
static void serveFront(int fd, int leafFd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Buffer in = {0}, reply = {0};
  static char chunk[65536];
  for (;;) {
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* the front left */
    append(&in, chunk, (size_t)n);
    char* line;
    while (pending(&in) && (line = memchr(in.data + in.start, '\n', pending(&in))) != NULL) {
      const size_t length = (size_t)(line - (in.data + in.start)) + 1;
      if (!sendWhole(leafFd, in.data + in.start, length)) fail("send to the leaf");
      in.start += length;
      reply.start = reply.length = 0;
      size_t whole;
      while ((whole = framed(&reply)) == 0) {
        ssize_t r = recv(leafFd, chunk, sizeof chunk, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) fail("the leaf closed its connection");
        append(&reply, chunk, (size_t)r);
      }
      if (!sendWhole(fd, reply.data, whole)) goto done;
    }
  }
done:
  close(fd);
  free(in.data);
  free(reply.data);
}

static void middleWorker(int listener, int nextPort) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int leafFd = connectTo(nextPort);
  if (fcntl(leafFd, F_SETFL, 0) != 0) fail("fcntl");
  /* A connection that leaves (a probe of the port) frees the worker for
   * the next. */
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0 && (errno == EINTR || errno == ECONNABORTED)) continue;
    if (fd < 0) fail("accept4");
    serveFront(fd, leafFd);
  }
}

static void middleWorkers(int listener, int nextPort, int workers) {
  if (fcntl(listener, F_SETFL, 0) != 0) fail("fcntl");
  for (int i = 0; i < workers; ++i) {
    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) middleWorker(listener, nextPort);
  }
  while (wait(NULL) > 0 || errno == EINTR) {
  }
  exit(0);
}

/* One request at a time a connection: the front's link to the middle takes
 * the browser's request. */
static void ask(Link* next, Link* browser) {
  next->asker = browser;
  ++browser->queued;
  sendOn(next, "GET\n", 4);
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: %s leaf PORT BYTES [threads] | middle PORT NEXT [WORKERS] | front PORT NEXT [LINKS]\n",
            argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  /* Buffers come and go with every page: the heap is kept, not given back
   * and asked again each time. */
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  const char* role = argv[1];
  const int port = atoi(argv[2]);
  const int leaf = strcmp(role, "leaf") == 0, front = strcmp(role, "front") == 0;
  if (!leaf && !front && strcmp(role, "middle") != 0) {
    fprintf(stderr, "unknown role %s\n", role);
    return 2;
  }
  /* One request at a time a connection: the leaf's threads, the middle's
   * workers, the front's links. */
  int links = 0;
  if (argc == 5) {
    links = leaf ? (strcmp(argv[4], "threads") == 0) : atoi(argv[4]);
    if (links <= 0 || links > 64) {
      fprintf(stderr, "bad last argument %s\n", argv[4]);
      return 2;
    }
  }
  g_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (g_epoll < 0) fail("epoll_create1");

  /* The leaf's reply, made once: its length and its bytes. */
  Buffer page = {0};
  if (leaf) {
    const uint64_t bytes = (uint64_t)atol(argv[3]);
    unsigned char head[8];
    for (int i = 0; i < 8; ++i) head[i] = (unsigned char)(bytes >> (56 - 8 * i));
    append(&page, (const char*)head, 8);
    for (uint64_t i = 0; i < bytes; ++i) append(&page, &"<p>Pump station text.</p>\n"[i % 26], 1);
  }
  Link listener = {.fd = listenOn(port)};
  if (leaf && links) {
    if (fcntl(listener.fd, F_SETFL, 0) != 0) fail("fcntl");
    leafThreads(listener.fd, &page);
  }
  if (!leaf && !front && links) middleWorkers(listener.fd, atoi(argv[3]), links);
  /* The kept connections to the next process: one, or the front's links. */
  Link* next = NULL;
  Link** nexts = NULL;
  if (!leaf) {
    const int count = links ? links : 1;
    nexts = calloc((size_t)count, sizeof *nexts);
    if (!nexts) fail("calloc");
    for (int i = 0; i < count; ++i) {
      nexts[i] = newLink(connectTo(atoi(argv[3])), 0);
      nexts[i]->isNext = 1;
    }
    next = nexts[0];
  }
  struct epoll_event e = {.events = EPOLLIN, .data.ptr = &listener};
  if (epoll_ctl(g_epoll, EPOLL_CTL_ADD, listener.fd, &e) != 0) fail("epoll_ctl");

  struct epoll_event events[256];
  for (;;) {
    int n = epoll_wait(g_epoll, events, 256, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("epoll_wait");
    freeDeadLinks();
    for (int i = 0; i < n; ++i) {
      Link* l = events[i].data.ptr;
      if (l->dead) continue;
      if (l == &listener) {
        int fd;
        while ((fd = accept4(listener.fd, NULL, NULL, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
          int one = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          newLink(fd, front);
        }
        continue;
      }
      if (events[i].events & EPOLLOUT) {
        int sent = flush(l);
        if (sent < 0 || (sent > 0 && l->closeWhenSent)) {
          dropLink(l);
          continue;
        }
        if (sent > 0) watchOutput(l, 0);
      }
      if (!(events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
      if (l->isNext) {
        /* Replies from the next process, each to the link that asked. */
        if (!fill(l)) fail("the next process closed its connection");
        size_t whole;
        while ((whole = framed(&l->in)) > 0) {
          Link* asker = links ? l->asker : dequeue();
          if (links) {
            if (!asker) fail("a reply that nobody asked for");
            l->asker = NULL;
            --asker->queued;
          }
          const char* reply = l->in.data + l->in.start;
          if (asker->gone) {
            if (!asker->queued) dropLink(asker);
          } else if (front) {
            char head[128];
            int h = snprintf(head, sizeof head,
                             "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: %zu\r\n"
                             "Connection: close\r\n\r\n",
                             whole - 8);
            int sent = sendOn2(asker, head, (size_t)h, reply + 8, whole - 8);
            if (sent != 0) dropLink(asker);
          } else {
            sendOn(asker, reply, whole);
          }
          l->in.start += whole;
          /* Its link free again: the longest waiting request takes it. */
          if (links && g_dueCount) ask(l, dequeue());
        }
        continue;
      }
      int open = fill(l);
      if (front && !l->queued && pending(&l->in) >= 4 && memmem(l->in.data + l->in.start, pending(&l->in), "\r\n\r\n", 4)) {
        /* A browser's request, forwarded once its head is whole. */
        l->in.length = l->in.start = 0;
        Link* idle = NULL;
        for (int k = 0; k < links && !idle; ++k)
          if (!nexts[k]->asker) idle = nexts[k];
        if (idle) {
          ask(idle, l);
        } else {
          enqueue(l); /* one link: asked at once; links: waits for a free one */
          if (!links) sendOn(next, "GET\n", 4);
        }
      }
      /* The middle relays each request line; the leaf answers it. */
      char* line;
      while (!front && pending(&l->in) && (line = memchr(l->in.data + l->in.start, '\n', pending(&l->in))) != NULL) {
        size_t length = (size_t)(line - (l->in.data + l->in.start)) + 1;
        if (leaf) {
          sendOn(l, page.data, page.length);
        } else {
          enqueue(l);
          sendOn(next, l->in.data + l->in.start, length);
        }
        l->in.start += length;
      }
      if (!open) {
        /* A link that left before its replies: dropped when they have come. */
        if (l->queued) {
          epoll_ctl(g_epoll, EPOLL_CTL_DEL, l->fd, NULL);
          l->gone = 1;
        } else {
          dropLink(l);
        }
      }
    }
  }
}
