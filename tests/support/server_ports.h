/* Ports for the tests' own servers (C, for the C checks and the C++
   suites alike; POSIX and Winsock). A test that chooses a port and starts a
   server on it later must survive another program taking the port in
   between: it starts with net_start_server. Every server of a test listens
   on 127.0.0.0/8 or on every address of the machine. */
#ifndef TAM_SERVER_PORTS_H
#define TAM_SERVER_PORTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The port to try for a server of the program (attempt 0, 1, ...): one of a
   band below the ports the system gives to outgoing connections (Linux: its
   ip_local_port_range; Windows: 49152 and up), so that no connection another
   program opens can take it before the server binds it; from a point of the
   band of this process's own. Another program may still bind it: see
   net_port_in_use. 0 when the system leaves no such band (then the server
   must take a port the system chooses). */
int net_pick_port(int attempt);
/* 1 when the port is in use: a socket bound as the servers under test bind
   theirs (every address; on Linux with the address reusable, on Windows for
   exclusive use) is refused with "address in use". 0 otherwise. */
int net_port_in_use(int port);
/* Starts a server on a port of net_pick_port: start(port, context) gives 0
   when the server listens. After a failed start the next port is tried only
   when the port is in use (another program took it between the choice and
   the start; at most 100 ports); a port found free after a failed start is
   tried once more (a server that held it may have let it go), and a second
   failure on a free port fails. The port the server listens on, or 0. */
int net_start_server(int (*start)(int port, void* context), void* context);

#ifdef __cplusplus
}
#endif

#endif
