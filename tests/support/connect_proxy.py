#!/usr/bin/env python3
"""A small forward proxy for the end-to-end tests: it opens a tunnel for each CONNECT request and
passes the bytes both ways, so that a client reaches the server only through it. Each tunnel is
logged as one JSON line: the target asked for and the local port of the proxy's own connection to
it, which is the client port the server sees.

    connect_proxy.py --log FILE --ready FILE [--port 0]

The port it listens on (127.0.0.1) is written to the ready file once it listens. Anything but a
CONNECT is answered 405; a request head longer than 8 KiB is dropped."""

import argparse
import os
import json
import select
import socket
import threading

MAX_HEAD = 8192


def read_head(connection):
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(1024)
        if not chunk or len(head) + len(chunk) > MAX_HEAD:
            return None
        head += chunk
    return head


def pump(client, upstream):
    sockets = [client, upstream]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (upstream if source is client else client).sendall(data)


def serve(client, log_file, log_lock):
    try:
        head = read_head(client)
        if head is None:
            return
        words = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
        if len(words) != 3 or words[0] != "CONNECT":
            client.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        host, _, port = words[1].rpartition(":")
        upstream = socket.create_connection((host.strip("[]"), int(port)), timeout=10)
        with log_lock, open(log_file, "a", encoding="utf-8") as log:
            log.write(json.dumps({"target": words[1], "upstream_port": upstream.getsockname()[1]}) + "\n")
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        with upstream:
            pump(client, upstream)
    except OSError:
        pass
    finally:
        client.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", arguments.port))
    listener.listen(16)
    open(arguments.log, "a").close()
    with open(arguments.ready + ".part", "w") as ready:
        ready.write(str(listener.getsockname()[1]))
    os.replace(arguments.ready + ".part", arguments.ready)
    log_lock = threading.Lock()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, arguments.log, log_lock), daemon=True).start()


if __name__ == "__main__":
    main()
