"""The listening half of the scripted servers of the program tests: a socket on 127.0.0.1 with a free
port, a thread that accepts connections and hands each to serve(conn, number) in a thread of its own
(numbers count from 0), and close(), which closes the listener and every connection still open.
Subclasses set their own state before calling LoopbackServer.__init__, which starts accepting."""
import socket
import threading


class LoopbackServer:
    def __init__(self):
        self.connections = 0
        self.lock = threading.Lock()
        self.open = []  # every socket to close at the end; subclasses add their data sockets
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with self.lock:
                number = self.connections
                self.connections += 1
                self.open.append(conn)
            threading.Thread(target=self.serve, args=(conn, number), daemon=True).start()

    def serve(self, conn, number):
        raise NotImplementedError

    def close(self):
        self.sock.close()
        with self.lock:
            for conn in self.open:
                try:
                    conn.close()
                except OSError:
                    pass
