"""A stand-in for the ssh client on the collector's pseudo-terminal, for what a real sshd cannot
show: its own prompts, a shell that misbehaves. After the login it switches its terminal to raw
mode, as ssh does, and relays the terminal to bash over pipes.

fake_ssh.py SCENARIO [ARG]
  banner-password           a banner holding "password" (echo on), then the password prompt
                            expecting $FAKE_SSH_PASSWORD
  users-banner              "Authorized users only." with echo on, then the password prompt
                            expecting $FAKE_SSH_PASSWORD
  long-banner               a banner of four 1,023-byte pieces, each ending in "login:" inside
                            a line, with echo on; fails when anything is typed before the
                            "login: " prompt that follows, which expects "tester"; then the
                            password prompt expecting $FAKE_SSH_PASSWORD
  prompt KIND               a password prompt expecting $FAKE_SSH_PASSWORD: "Password: " (capital),
                            "password: " (lower) or "tester@fake's Password: " (user)
  silent-trap               the trap command is never answered
  hangup N                  ends after N commands of the shell
  uname TEXT                uname prints TEXT
  hostile                   a host whose root put terminal escapes into its prompt (the first
                            thing it prints) and its name (what hostname prints)
  motd HOW                  a motd and a prompt printed after the login: "whole" in one write,
                            "bytes" one byte per write, each write waiting a moment, so that
                            reads cut UTF-8 sequences and line ends
"""
import os
import select
import subprocess
import sys
import termios
import threading
import time
import tty


def write(text):
    os.write(1, text.encode())


def ask(prompt, echo):
    set_echo(echo)
    write(prompt)
    line = b""
    while not line.endswith(b"\n"):
        piece = os.read(0, 1024)
        if not piece:
            sys.exit(1)
        line += piece
    return line.decode().rstrip("\r\n")


def set_echo(on):
    attributes = termios.tcgetattr(0)
    if on:
        attributes[3] |= termios.ECHO
    else:
        attributes[3] &= ~termios.ECHO
    termios.tcsetattr(0, termios.TCSANOW, attributes)


def expect_password(prompt):
    answer = ask(prompt, echo=False)
    if answer != os.environ.get("FAKE_SSH_PASSWORD"):
        write("Permission denied\n")
        sys.exit(1)


def long_banner():
    # The collector reads at most 1,023 bytes at once: each such piece ends just after a
    # "login:" whose line goes on in the next piece.
    piece_size = 1023
    pieces = []
    for index in range(4):
        head = " is recorded.\n" if index else ""
        tail = "Every login:"
        room = piece_size - len(head) - len(tail)
        filler = "=" * 63 + "\n"
        body = filler * (room // len(filler)) + "-" * (room % len(filler))
        pieces.append(head + body + tail)
    return "".join(pieces) + " is recorded.\n"


MOTD = ("Welcome to caf\u00e9 \u20ac\r\n"
        "\x1b[1mMaintenance\x1b[0m tonight\r\n"
        "\tno \x9b here\r\n")


def shell(hangup_after=None, silent_trap=False, uname=None, prompt="fake:~$ ", hostname=None, motd="",
          bytewise=False):
    tty.setraw(0)
    # The remote shell's first prompt: the client sees the login complete with it.
    if bytewise:
        for byte in (motd + prompt).encode():
            os.write(1, bytes([byte]))
            time.sleep(0.005)
    else:
        write(motd + prompt)
    # A session of its own, as a real host's shell is no process of the client's: the close ends
    # the client's group, and the shell ends at the end of its input, running its exit trap. Deaf
    # to SIGPIPE as Python is: a real shell whose terminal hung up meets failed writes, never a
    # signal that ends it before its trap.
    # A faked uname or hostname is a program first on PATH, as on a real host: the collector drops
    # the shell functions of the user's start files.
    environment = dict(os.environ)
    if uname is not None or hostname is not None:
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_ssh_tools")
        environment["PATH"] = tools + ":" + environment.get("PATH", "/usr/bin:/bin")
    if uname is not None:
        environment["FAKE_SSH_UNAME"] = uname
    if hostname is not None:
        environment["FAKE_SSH_HOSTNAME"] = hostname
    bash = subprocess.Popen(["bash", "--norc", "--noprofile"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True, restore_signals=False,
                            env=environment)

    def relay_out():
        while True:
            data = os.read(bash.stdout.fileno(), 4096)
            if not data:
                os._exit(0)
            os.write(1, data)

    threading.Thread(target=relay_out, daemon=True).start()
    commands = 0
    pending = b""
    while True:
        data = os.read(0, 4096)
        if not data:
            os._exit(0)
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            # The probe of an attended login is no command of the shell's preparation.
            if b'qorva""login' not in line:
                commands += 1
            if hangup_after is not None and commands > hangup_after:
                os._exit(0)
            if silent_trap and b"kill -HUP" in line:
                continue
            bash.stdin.write(line + b"\n")
            bash.stdin.flush()


def main():
    scenario = sys.argv[1]
    argument = sys.argv[2] if len(sys.argv) > 2 else None
    if scenario == "banner-password":
        write("Remember: never share your password\n")
        time.sleep(1.5)
        expect_password("tester@fake's password: ")
        shell()
    elif scenario == "users-banner":
        set_echo(True)
        write("Authorized users only.\n")
        time.sleep(1.5)
        expect_password("tester@fake's password: ")
        shell()
    elif scenario == "long-banner":
        set_echo(True)
        write(long_banner())
        # The host's silence after its banner, as long as the other banners': a reader late by
        # half a second on a busy machine met the banner and the prompt in one read.
        time.sleep(1.5)
        if select.select([0], [], [], 0)[0]:
            write("Typed into the banner\n")
            sys.exit(1)
        if ask("login: ", echo=True) != "tester":
            write("Login incorrect\n")
            sys.exit(1)
        expect_password("tester@fake's password: ")
        shell()
    elif scenario == "prompt":
        prompts = {"capital": "Password: ", "lower": "password: ", "user": "tester@fake's Password: "}
        expect_password(prompts[argument])
        shell()
    elif scenario == "silent-trap":
        shell(silent_trap=True)
    elif scenario == "hangup":
        shell(hangup_after=int(argument))
    elif scenario == "uname":
        shell(uname=argument)
    elif scenario == "motd":
        shell(motd=MOTD, bytewise=argument == "bytes")
    elif scenario == "hostile":
        shell(prompt="root@h\x1b]0;pwned\x07-\x1b[2J-:~# ", hostname="h\\033]0;pwned\\007-\\033[2J-")


main()
