#!/usr/bin/python3
"""Loopback SMTP peer for the mail tests (aiosmtpd, no TLS).

Serve:  smtp_server.py --user U --password P --folder DIR
        Listens on 127.0.0.1 on a free port and prints "PORT <n>" once ready. AUTH PLAIN and
        LOGIN are accepted for U with P only, and mail is refused before AUTH. Each message is
        written to DIR/msg-<n>.eml (raw bytes as received), with DIR/msg-<n>.env holding
        "FROM <addr>", one "RCPT <addr>" per recipient and "AUTH <login>".
Dump:   smtp_server.py --dump FILE.eml
        Parses the message with the standard email parser and prints "KEY <hex of UTF-8 value>"
        lines: SUBJECT, FROM_NAME, FROM_ADDR, TO, REPLY_TO, CONTENT_TYPE, then for each part
        one HEADER per header name, for a container CONTAINER <type>, for a leaf PART <type>, PART_CHARSET, PART_TEXT (decoded text) or for an attachment
        ATTACH_NAME, ATTACH_TYPE and ATTACH_BYTES (hex of the decoded bytes, not re-hexed).
"""
import argparse
import asyncio
import os
import sys


def hexs(text):
    return text.encode("utf-8").hex()


def dump(path):
    import email
    from email import policy
    from email.header import decode_header, make_header
    from email.utils import unquote

    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f, policy=policy.default)
    out = []
    out.append(("SUBJECT", hexs(str(msg["Subject"]))))
    # RFC 2047 drops the blanks between adjacent encoded words; the default policy's
    # address parser keeps them, the older header decoder does not.
    with open(path, "rb") as f:
        raw_from = email.message_from_binary_file(f)["From"]
    phrase, _, rest = raw_from.rpartition("<")
    addr = rest.rstrip().rstrip(">")
    phrase = phrase.strip()
    if phrase.startswith('"') and phrase.endswith('"'):
        name = unquote(phrase)
    else:
        name = str(make_header(decode_header(phrase)))
    out.append(("FROM_NAME", hexs(name)))
    out.append(("FROM_ADDR", hexs(addr)))
    out.append(("TO", hexs(str(msg["To"]))))
    out.append(("REPLY_TO", hexs(str(msg["Reply-To"]))))
    out.append(("CONTENT_TYPE", hexs(msg.get_content_type())))
    for part in msg.walk():
        for header in part.keys():
            out.append(("HEADER", hexs(header)))
        if part.is_multipart():
            out.append(("CONTAINER", hexs(part.get_content_type())))
            continue
        if part.get_content_disposition() == "attachment":
            out.append(("ATTACH_NAME", hexs(part.get_filename() or "")))
            out.append(("ATTACH_TYPE", hexs(part.get_content_type())))
            out.append(("ATTACH_BYTES", part.get_payload(decode=True).hex()))
        else:
            out.append(("PART", hexs(part.get_content_type())))
            out.append(("PART_CHARSET", hexs(part.get_content_charset() or "")))
            out.append(("PART_TEXT", hexs(part.get_content())))
    for key, value in out:
        print(key, value)


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "msg-%d" % self.count)
        lines = ["FROM " + str(envelope.mail_from)]
        lines += ["RCPT " + r for r in envelope.rcpt_tos]
        login = session.auth_data.login if session.auth_data else b""
        lines.append("AUTH " + login.decode("utf-8", "replace"))
        with open(base + ".env.tmp", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        data = envelope.original_content
        with open(base + ".eml.tmp", "wb") as f:
            f.write(data)
        os.replace(base + ".env.tmp", base + ".env")
        os.replace(base + ".eml.tmp", base + ".eml")
        return "250 OK"


def serve(args):
    from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

    user = args.user.encode("utf-8")
    password = args.password.encode("utf-8")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user
              and auth_data.password == password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    handler = Handler(args.folder)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="localhost", authenticator=authenticator,
                    auth_required=True, auth_require_tls=False, loop=loop)

    server = loop.run_until_complete(loop.create_server(factory, host="127.0.0.1", port=0))
    port = server.sockets[0].getsockname()[1]
    print("PORT %d" % port, flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dump")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--folder", default=".")
    args = p.parse_args()
    if args.dump:
        dump(args.dump)
    else:
        serve(args)


if __name__ == "__main__":
    sys.exit(main())
