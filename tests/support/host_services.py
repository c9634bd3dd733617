#!/usr/bin/env python3
"""Servers on 127.0.0.1 that the tests ask for while they run, from the build
machine's side: a TLS front that relays every connection it accepts to a
plain server of the test, and a tinyproxy. A test program under wine cannot
start Linux programs, nor serve TLS (no TLS library for its build), so it asks
this service; the Linux build asks it the same way, so both run the same rows.

    host_services.py start <state dir> [<trust command>...]
        makes the certificates (unless fresh ones are there), runs
        "<trust command> add <state dir>/ca.pem" when given (under wine: the
        step that makes the prefix trust the test CA), starts the service and
        returns once it listens
    host_services.py stop <state dir> [<trust command>...]
        stops the service by its PID, then runs "<trust command> remove
        <state dir>/ca.pem" when given

The state dir then holds `port` (the service's control port), `pid`, and the
certificates: ca.pem (the test CA), server.pem (127.0.0.1 and localhost,
signed by the CA), rogue.pem (self-signed, trusted by no one), wrong-name.pem
(signed by the CA for elsewhere.invalid only), and other-ca.pem with
other-server.pem, a second CA and a server it signed, for checks that change
which CA is trusted. Each .pem has its .key.

A test opens a control connection to the port and sends one line:

    tls <name> <backend port>   a TLS front with <name>.pem that relays each
                                connection to 127.0.0.1:<backend port>
    proxy                       a tinyproxy that allows 127.0.0.1 only

and reads "<port>\\n" (or "error <why>\\n"). On a TLS front's connection the
line "present <name>" then makes the front show <name>.pem to the connections
it accepts from then on (answered with "ok\\n"). What it asked for lives as
long as the control connection: when the test closes it, the front stops (its
connections with it) or tinyproxy is ended by its PID, and the service
answers with "closed\\n" before it closes its side.
"""

import asyncio
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

CERT_DAYS = 7
# Made again when older than this, well before the certificates expire.
CERT_MAX_AGE_S = 3 * 24 * 3600
TINYPROXY = "/usr/bin/tinyproxy"


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_ca(state, name, subject):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", str(CERT_DAYS),
            "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", f"{state}/{name}.key", "-out", f"{state}/{name}.pem")


def make_crl(state, ca):
    """An empty revocation list of the CA, <ca>.crl (DER)."""
    config = f"{state}/{ca}-crl.cnf"
    with open(config, "w") as out:
        out.write(f"[ca]\ndefault_ca=test\n[test]\ndatabase={state}/{ca}-index.txt\n"
                  f"crlnumber={state}/{ca}-crlnumber\ndefault_md=sha256\n"
                  f"default_crl_days={CERT_DAYS}\n")
    open(f"{state}/{ca}-index.txt", "w").close()
    with open(f"{state}/{ca}-crlnumber", "w") as out:
        out.write("01\n")
    openssl("ca", "-config", config, "-gencrl", "-keyfile", f"{state}/{ca}.key",
            "-cert", f"{state}/{ca}.pem", "-out", f"{state}/{ca}-crl.pem")
    openssl("crl", "-in", f"{state}/{ca}-crl.pem", "-outform", "DER", "-out", f"{state}/{ca}.crl")


def crl_url(state, ca):
    """Where a certificate of the CA says its revocation list is: a file URL
    on wine's drive Z:, which is the Unix root. WinINet checks revocation and
    refuses a certificate whose status it cannot learn; libcurl does not look."""
    return f"file:///Z:{state}/{ca}.crl"


def make_signed(state, name, ca, common_name, alt_names):
    ext = f"{state}/{name}.ext"
    with open(ext, "w") as out:
        out.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  f"subjectAltName={alt_names}\n"
                  f"crlDistributionPoints=URI:{crl_url(state, ca)}\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={common_name}",
            "-keyout", f"{state}/{name}.key", "-out", f"{state}/{name}.csr")
    openssl("x509", "-req", "-in", f"{state}/{name}.csr", "-CA", f"{state}/{ca}.pem",
            "-CAkey", f"{state}/{ca}.key", "-CAcreateserial", "-days", str(CERT_DAYS),
            "-extfile", ext, "-out", f"{state}/{name}.pem")


# The names of the servers' certificates. 127.0.0.1 is named twice: as an IP
# address, which is what Windows and OpenSSL match an address against, and
# as a DNS name, the only kind wine's crypt32 matches (it takes no IP address
# entries into account and reports CERT_E_CN_NO_MATCH).
LOOPBACK_NAMES = "IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"


def make_certificates(state):
    """Makes the certificates unless fresh ones are there. certificates-made
    is written last, so a run that stops half-way makes them all again."""
    done = f"{state}/certificates-made"
    if os.path.exists(done) and time.time() - os.path.getmtime(done) < CERT_MAX_AGE_S:
        return
    if os.path.exists(done):
        os.remove(done)
    make_ca(state, "ca", "/CN=PelloraTestCA")
    make_ca(state, "other-ca", "/CN=PelloraOtherTestCA")
    make_crl(state, "ca")
    make_crl(state, "other-ca")
    make_signed(state, "server", "ca", "127.0.0.1", LOOPBACK_NAMES)
    make_signed(state, "wrong-name", "ca", "elsewhere.invalid", "DNS:elsewhere.invalid")
    make_signed(state, "other-server", "other-ca", "127.0.0.1", LOOPBACK_NAMES)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", str(CERT_DAYS),
            "-subj", "/CN=127.0.0.1", "-addext", f"subjectAltName={LOOPBACK_NAMES}",
            "-keyout", f"{state}/rogue.key", "-out", f"{state}/rogue.pem")
    with open(done, "w"):
        pass


async def pump(reader, writer):
    try:
        while data := await reader.read(65536):
            writer.write(data)
            await writer.drain()
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    finally:
        writer.close()


def server_context(state, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(f"{state}/{name}.pem", f"{state}/{name}.key")
    return context


async def tls_front(state, name, backend_port):
    """Starts a TLS front; returns its server, the set of its relays and a
    function that changes the certificate it presents."""
    presented = [server_context(state, name)]

    def choose(ssl_object, server_name, context):
        # Called for every handshake, with or without a server name.
        ssl_object.context = presented[0]

    context = server_context(state, name)
    context.sni_callback = choose
    relays = set()

    async def relay(client_reader, client_writer):
        task = asyncio.current_task()
        relays.add(task)
        try:
            backend_reader, backend_writer = await asyncio.open_connection("127.0.0.1",
                                                                           backend_port)
        except OSError:
            client_writer.close()
            relays.discard(task)
            return
        try:
            await asyncio.gather(pump(client_reader, backend_writer),
                                 pump(backend_reader, client_writer))
        finally:
            client_writer.close()
            backend_writer.close()
            relays.discard(task)

    def present(other):
        presented[0] = server_context(state, other)

    server = await asyncio.start_server(relay, "127.0.0.1", 0, ssl=context,
                                        ssl_handshake_timeout=10)
    return server, relays, present


async def start_tinyproxy(workdir):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    config = f"{workdir}/tinyproxy.conf"
    with open(config, "w") as out:
        out.write(f"Port {port}\nListen 127.0.0.1\nTimeout 30\nMaxClients 64\n"
                  f"Allow 127.0.0.1\nLogLevel Error\nLogFile \"{workdir}/tinyproxy.log\"\n")
    process = subprocess.Popen([TINYPROXY, "-d", "-c", config], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and process.poll() is None:
        try:
            _, writer = await asyncio.open_connection("127.0.0.1", port)
            writer.close()
            return process, port
        except OSError:
            await asyncio.sleep(0.02)
    process.kill()
    process.wait()
    return None, 0


def is_name(word):
    return word.replace("-", "").isalnum()


async def control(state, reader, writer):
    """One control connection: one thing asked for, kept until it closes."""
    try:
        words = (await reader.readline()).decode().split()
    except (ConnectionError, UnicodeDecodeError):
        writer.close()
        return
    server = relays = present = process = workdir = None
    try:
        if len(words) == 3 and words[0] == "tls" and is_name(words[1]):
            server, relays, present = await tls_front(state, words[1], int(words[2]))
            port = server.sockets[0].getsockname()[1]
        elif words == ["proxy"]:
            workdir = tempfile.TemporaryDirectory(prefix="pellora-proxy-")
            process, port = await start_tinyproxy(workdir.name)
            if process is None:
                raise RuntimeError("tinyproxy did not start")
        else:
            raise RuntimeError("unknown request " + " ".join(words))
        writer.write(f"{port}\n".encode())
        await writer.drain()
        # Until the end of the connection, which ends it.
        while line := await reader.readline():
            words = line.decode().split()
            if present and len(words) == 2 and words[0] == "present" and is_name(words[1]):
                present(words[1])
                writer.write(b"ok\n")
            else:
                writer.write(b"error unknown request\n")
            await writer.drain()
    except Exception as error:  # told to the test, which fails with it
        writer.write(f"error {error}\n".encode())
    finally:
        if server is not None:
            server.close()
            for task in list(relays):
                task.cancel()
            await server.wait_closed()
        if process is not None:
            process.terminate()
            process.wait()
        if workdir is not None:
            workdir.cleanup()
        try:
            writer.write(b"closed\n")
            await writer.drain()
        except (ConnectionError, OSError):
            pass
        writer.close()


async def serve(state):
    server = await asyncio.start_server(lambda r, w: control(state, r, w), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    with open(f"{state}/port.tmp", "w") as out:
        out.write(f"{port}\n")
    os.replace(f"{state}/port.tmp", f"{state}/port")
    stop = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, stop.set)
    await stop.wait()
    server.close()


def read_pid(state):
    try:
        with open(f"{state}/pid") as f:
            return int(f.read())
    except (OSError, ValueError):
        return 0


def trust(command, verb, state):
    if command:
        subprocess.run([*command, verb, f"{state}/ca.pem"], check=True, stdin=subprocess.DEVNULL)


def stop(state):
    pid = read_pid(state)
    if pid > 0:
        try:
            os.kill(pid, signal.SIGTERM)
            # Not our child: wait for it to be gone.
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                os.kill(pid, 0)
                time.sleep(0.02)
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for name in ("pid", "port"):
        if os.path.exists(f"{state}/{name}"):
            os.remove(f"{state}/{name}")


def start(state, trust_command):
    os.makedirs(state, exist_ok=True)
    stop(state)  # one left over from an interrupted run
    make_certificates(state)
    trust(trust_command, "add", state)
    log = open(f"{state}/service.log", "w")
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", state],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                               start_new_session=True)
    with open(f"{state}/pid", "w") as out:
        out.write(f"{process.pid}\n")
    deadline = time.monotonic() + 10
    while not os.path.exists(f"{state}/port"):
        if process.poll() is not None or time.monotonic() > deadline:
            sys.exit(f"host_services.py: the service did not start; see {state}/service.log")
        time.sleep(0.02)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("start", "stop", "serve"):
        sys.exit(__doc__)
    state = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        start(state, sys.argv[3:])
    elif sys.argv[1] == "stop":
        stop(state)
        trust(sys.argv[3:], "remove", state)
    else:
        asyncio.run(serve(state))


if __name__ == "__main__":
    main()
