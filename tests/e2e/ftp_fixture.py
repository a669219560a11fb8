"""A scripted FTP server for the program tests. Every control connection is served by the same
script: a dict from command verbs to replies, over defaults that log in, switch types, change
directories and accept REST. PASV and EPSV open a data listener on 127.0.0.1 and name its port
(unless the script gives a reply of its own); PORT and EPRT connect to the address given. RETR and
LIST send "150", the script's data over the data connection, then "226" (or what the script says).
Every command line is recorded with its connection number.

Script keys beyond verbs:
  "greeting"   the first reply (default "220 ready")
  "data"       bytes sent over the data connection for RETR and LIST
  "repeat"     (block, times): send the block that many times instead (a large file not held whole)
  "cut"        send only that many bytes of the data, close it, and reply "426 cut" (on the first
               control connection only when "cut_first_only" is true)
  "intruder"   in active mode, first connect from 127.0.0.2 and send these bytes (kept open)
A reply may be a list of lines sent one after another; None sends nothing. A REST answered with
the default reply makes the next transfer start at that offset of the data."""
import socket

from loopback_server import LoopbackServer

DEFAULTS = {
    "greeting": "220 ready",
    "USER": "331 password please",
    "PASS": "230 logged in",
    "TYPE": "200 type set",
    "CWD": "250 ok",
    "REST": "350 restarting",
    "QUIT": "221 bye",
}


class FtpFixture(LoopbackServer):
    def __init__(self, script):
        self.script = dict(DEFAULTS)
        self.script.update(script)
        self.commands = []  # (connection number, command line)
        LoopbackServer.__init__(self)

    def url(self, path, user=""):
        return "ftp://%s127.0.0.1:%d/%s" % (user, self.port, path)

    def verbs(self, connection=None):
        return [line for number, line in self.commands if connection is None or number == connection]

    def send(self, conn, reply):
        if reply is None:
            return
        lines = reply if isinstance(reply, list) else [reply]
        for line in lines:
            conn.sendall(line.encode("latin-1") + b"\r\n")

    def serve(self, conn, number):
        state = {"listener": None, "active": None, "rest": 0, "connection": number}
        try:
            self.send(conn, self.script["greeting"])
            pending = b""
            while True:
                while b"\n" not in pending:
                    piece = conn.recv(4096)
                    if not piece:
                        return
                    pending += piece
                raw, _, pending = pending.partition(b"\n")
                line = raw.rstrip(b"\r").decode("latin-1")
                with self.lock:
                    self.commands.append((number, line))
                verb = line.split(" ", 1)[0].upper()
                self.answer(conn, verb, line, state)
        except OSError:
            return
        finally:
            conn.close()
            if state["listener"]:
                state["listener"].close()

    def answer(self, conn, verb, line, state):
        script = self.script
        if verb in ("PASV", "EPSV") and verb not in script:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            state["listener"] = listener
            port = listener.getsockname()[1]
            if verb == "PASV":
                self.send(conn, "227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port >> 8, port & 255))
            else:
                self.send(conn, "229 Entering Extended Passive Mode (|||%d|)" % port)
            return
        if verb in ("PORT", "EPRT") and verb not in script:
            argument = line.split(" ", 1)[1]
            if verb == "PORT":
                numbers = [int(n) for n in argument.split(",")]
                state["active"] = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
            else:
                parts = argument.split(argument[0])
                state["active"] = (parts[2], int(parts[3]))
            self.send(conn, "200 port ok")
            return
        if verb in ("RETR", "LIST") and verb not in script:
            self.transfer(conn, state)
            return
        if verb == "REST" and script["REST"].startswith("350"):
            state["rest"] = int(line.split(" ", 1)[1])
        self.send(conn, script.get(verb, "502 not implemented"))

    def transfer(self, conn, state):
        data = self.script.get("data", b"")[state["rest"]:]
        state["rest"] = 0
        block, times = self.script.get("repeat", (data, 1))
        self.send(conn, "150 Opening data connection (%d bytes)" % (len(block) * times))
        if state["listener"]:
            channel, _ = state["listener"].accept()
            state["listener"].close()
            state["listener"] = None
        else:
            if "intruder" in self.script:
                intruder = socket.socket()
                intruder.bind(("127.0.0.2", 0))
                intruder.connect(state["active"])
                intruder.sendall(self.script["intruder"])
                with self.lock:
                    self.open.append(intruder)
            channel = socket.create_connection(state["active"])
        with self.lock:
            self.open.append(channel)
        if "repeat" in self.script:
            block, times = self.script["repeat"]
            for _ in range(times):
                channel.sendall(block)
            channel.close()
            self.send(conn, "226 done")
            return
        if "cut" in self.script and (state["connection"] == 0 or not self.script.get("cut_first_only")):
            channel.sendall(data[: self.script["cut"]])
            channel.close()
            self.send(conn, "426 cut")
            return
        channel.sendall(data)
        channel.close()
        self.send(conn, self.script.get("final", "226 done"))
