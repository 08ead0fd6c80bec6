#!/usr/bin/python3
"""A stand-in for Amazon S3 (PutObject) and Kinesis Data Firehose (PutRecord) on 127.0.0.1.

Every request's AWS Signature V4 is recomputed with botocore (S3SigV4Auth for S3, SigV4Auth for
Firehose) from the request as it arrived and the secret known for its access key id; a request
whose signature differs is refused as AWS refuses it. Hosts are the AWS names
(BUCKET.s3.REGION.amazonaws.com, firehose.REGION.amazonaws.com): the client connects here with
libcurl's CONNECT_TO, so the Host header and the signature stay the real ones.

The state directory holds:
  credentials.json  {"ACCESS KEY ID": "secret", ...}     written by the test
  control.json      {"s3": STATUS, "firehose": STATUS}   optional, read on every request: a
                                                         status other than 200 refuses the
                                                         service's requests after the check
  ports.json        {"http": PORT, "https": PORT, "ca": PATH}    written here once listening
  journal.jsonl     one JSON object per request, written before the answer is sent
  objects/N         the body of the N-th accepted object
  tls/              the self-signed certificate (AWS names as SANs) and its key
"""
import argparse
import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import ssl
import subprocess
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from botocore.auth import S3SigV4Auth, SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

S3_HOST = re.compile(r'^([a-z0-9][a-z0-9.-]{1,61}[a-z0-9])\.s3\.([a-z0-9-]+)\.amazonaws\.com$')
FIREHOSE_HOST = re.compile(r'^firehose\.([a-z0-9-]+)\.amazonaws\.com$')
AUTHORIZATION = re.compile(
    r'^AWS4-HMAC-SHA256 Credential=([^/,]+)/(\d{8})/([^/,]+)/([^/,]+)/aws4_request,\s*'
    r'SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$')
REGIONS = ['us-west-2', 'eu-central-1']
MAX_SKEW = datetime.timedelta(minutes=15)


class State:
    def __init__(self, directory):
        self.directory = directory
        self.lock = threading.Lock()
        self.count = 0
        os.makedirs(os.path.join(directory, 'objects'), exist_ok=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def read_json(self, name):
        try:
            with open(self.path(name), encoding='utf-8') as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def next_object_path(self):
        with self.lock:
            self.count += 1
            return self.path(os.path.join('objects', str(self.count)))

    def journal(self, entry):
        with self.lock:
            with open(self.path('journal.jsonl'), 'a', encoding='utf-8') as f:
                f.write(json.dumps(entry) + '\n')


def check_signature(handler, service, region, body_for_signing, credentials):
    """Returns None when the request is signed correctly, else the reason."""
    authorization = handler.headers.get('Authorization')
    if authorization is None:
        return 'unsigned request'
    match = AUTHORIZATION.match(authorization)
    if match is None:
        return 'malformed Authorization header'
    key_id, date, scope_region, scope_service, signed, signature = match.groups()
    secret = credentials.get(key_id)
    if secret is None:
        return 'unknown access key id'
    if scope_region != region or scope_service != service:
        return f'scope {scope_region}/{scope_service} does not match {region}/{service}'
    amz_date = handler.headers.get('X-Amz-Date', '')
    try:
        when = datetime.datetime.strptime(amz_date, '%Y%m%dT%H%M%SZ')
    except ValueError:
        return 'missing or malformed X-Amz-Date'
    if amz_date[:8] != date:
        return 'credential date differs from X-Amz-Date'
    if abs(datetime.datetime.utcnow() - when) > MAX_SKEW:
        return 'request time too far from now'
    names = signed.split(';')
    required = {'host', 'x-amz-date'}
    required |= {'x-amz-content-sha256'} if service == 's3' else {'content-type', 'x-amz-target'}
    if not required <= set(names):
        return 'required headers not signed: ' + ','.join(sorted(required - set(names)))
    headers = {}
    for name in names:
        values = handler.headers.get_all(name)
        if values is None:
            return f'signed header {name} missing'
        headers[name] = ','.join(values)
    url = f'{handler.scheme}://{headers["host"]}{handler.path}'
    request = AWSRequest(method=handler.command, url=url, headers=headers, data=body_for_signing)
    request.context['timestamp'] = amz_date
    signer_class = S3SigV4Auth if service == 's3' else SigV4Auth
    signer = signer_class(Credentials(key_id, secret), service, region)
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    if not hmac.compare_digest(expected, signature):
        return 'signature does not match'
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    server_version = 'FakeAWS'
    scheme = 'http'

    def log_message(self, format, *args):  # noqa: A002 - quiet: the journal is the record
        pass

    def answer(self, status, body=b'', content_type='application/xml'):
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def entry(self, service):
        return {
            'service': service,
            'scheme': self.scheme,
            'method': self.command,
            'host': self.headers.get('Host', ''),
            'path': self.path,
            'headers': {k.lower(): v for k, v in self.headers.items()},
        }

    def read_body_to(self, sink):
        if 'chunked' in self.headers.get('Transfer-Encoding', ''):
            return None
        length = int(self.headers.get('Content-Length', '0'))
        remaining = length
        while remaining > 0:
            chunk = self.rfile.read(min(remaining, 65536))
            if not chunk:
                return None
            sink(chunk)
            remaining -= len(chunk)
        return length

    def do_PUT(self):
        state, credentials = self.server.state, self.server.state.read_json('credentials.json')
        host = self.headers.get('Host', '')
        match = S3_HOST.match(host)
        entry = self.entry('s3')
        if match is None:
            entry['verdict'] = 'not an S3 virtual-host name'
            state.journal(entry)
            return self.answer(400, b'<Error><Code>InvalidRequest</Code></Error>')
        bucket, region = match.groups()
        object_path = state.next_object_path()
        digest, md5 = hashlib.sha256(), hashlib.md5()
        with open(object_path, 'wb') as f:
            def sink(chunk):
                f.write(chunk)
                digest.update(chunk)
                md5.update(chunk)
            length = self.read_body_to(sink)
        entry.update({'bucket': bucket, 'region': region,
                      'key': urllib.parse.unquote(self.path.split('?', 1)[0][1:]),
                      'length': length, 'sha256': digest.hexdigest()})
        if length is None:
            entry['verdict'] = 'no Content-Length or body cut short'
            state.journal(entry)
            return self.answer(411, b'<Error><Code>MissingContentLength</Code></Error>')
        claimed = self.headers.get('x-amz-content-sha256', '')
        reason = check_signature(self, 's3', region, b'', credentials)
        if reason is None and claimed not in ('UNSIGNED-PAYLOAD', digest.hexdigest()):
            reason = 'x-amz-content-sha256 does not match the body'
        status = state.read_json('control.json').get('s3', 200)
        if reason is not None:
            entry['verdict'] = reason
            status = 403
        elif status != 200:
            entry['verdict'] = 'refused by control'
        else:
            entry['verdict'] = 'ok'
            entry['object'] = object_path
        if status != 200:
            os.unlink(object_path)
        state.journal(entry)
        if status == 200:
            self.send_response(200)
            self.send_header('ETag', '"' + md5.hexdigest() + '"')
            self.send_header('Content-Length', '0')
            self.end_headers()
        else:
            code = 'SignatureDoesNotMatch' if reason else 'AccessDenied'
            self.answer(status, f'<Error><Code>{code}</Code></Error>'.encode())

    def do_POST(self):
        state, credentials = self.server.state, self.server.state.read_json('credentials.json')
        host = self.headers.get('Host', '')
        match = FIREHOSE_HOST.match(host)
        entry = self.entry('firehose')
        chunks = []
        length = self.read_body_to(chunks.append)
        body = b''.join(chunks)
        if match is None or length is None:
            entry['verdict'] = 'not a Firehose host name' if match is None else 'no Content-Length'
            state.journal(entry)
            return self.answer(400, b'{}', 'application/x-amz-json-1.1')
        region = match.group(1)
        entry['region'] = region
        reason = check_signature(self, 'firehose', region, body, credentials)
        status = 403 if reason is not None else 400
        if reason is None:
            if self.headers.get('X-Amz-Target') != 'Firehose_20150804.PutRecord':
                reason = 'X-Amz-Target is not Firehose_20150804.PutRecord'
            elif self.headers.get('Content-Type') != 'application/x-amz-json-1.1':
                reason = 'Content-Type is not application/x-amz-json-1.1'
        if reason is None:
            try:
                request = json.loads(body)
                data = base64.b64decode(request['Record']['Data'], validate=True)
                entry['stream'] = request['DeliveryStreamName']
                entry['data'] = data.decode('utf-8')
            except (ValueError, KeyError, TypeError) as error:
                reason = f'malformed PutRecord body: {error}'
        if reason is not None:
            entry['verdict'] = reason
        else:
            status = state.read_json('control.json').get('firehose', 200)
            entry['verdict'] = 'ok' if status == 200 else 'refused by control'
        state.journal(entry)
        if status == 200:
            answer = {'RecordId': hashlib.sha256(body).hexdigest(), 'Encrypted': False}
        else:
            kinds = {403: 'AccessDeniedException', 400: 'InvalidArgumentException'}
            answer = {'__type': kinds.get(status, 'ServiceUnavailableException')}
        self.answer(status, json.dumps(answer).encode(), 'application/x-amz-json-1.1')


class TlsHandler(Handler):
    scheme = 'https'


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def get_request(self):
        connection, address = super().get_request()
        # The handshake happens in the handler's thread, so a client that gives up during it
        # holds up nobody.
        return self.context.wrap_socket(connection, server_side=True,
                                        do_handshake_on_connect=False), address

    def finish_request(self, request, client_address):
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


def make_certificate(directory):
    os.makedirs(directory, exist_ok=True)
    cert, key = os.path.join(directory, 'cert.pem'), os.path.join(directory, 'key.pem')
    names = []
    for region in REGIONS:
        names += [f'DNS:*.s3.{region}.amazonaws.com', f'DNS:firehose.{region}.amazonaws.com']
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'ec', '-pkeyopt',
                    'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj',
                    '/CN=zova-fwupdate test AWS', '-addext', 'subjectAltName=' + ','.join(names),
                    '-keyout', key, '-out', cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('state_dir')
    args = parser.parse_args()
    state = State(args.state_dir)

    plain = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    plain.daemon_threads = True
    cert, key = make_certificate(state.path('tls'))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    tls = TlsServer(('127.0.0.1', 0), TlsHandler, context)
    for server in (plain, tls):
        server.state = state
        threading.Thread(target=server.serve_forever, daemon=True).start()

    ports = {'http': plain.server_address[1], 'https': tls.server_address[1], 'ca': cert}
    temporary = state.path('ports.json.tmp')
    with open(temporary, 'w', encoding='utf-8') as f:
        json.dump(ports, f)
    os.rename(temporary, state.path('ports.json'))
    threading.Event().wait()


if __name__ == '__main__':
    main()
