# A real FTP server for the tests: Debian's python3-pyftpdlib on a free
# loopback port, one user with a password, rooted in the given folder.
# Prints "READY <port>" once it listens.
# usage: python3 ftp_server.py ROOT USER PASSWORD
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root, user, password = sys.argv[1:4]
logging.basicConfig(level=logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.banner = "test control ready"
# A failed login is answered at once (the default waits 3 s).
FTPHandler.auth_failed_timeout = 0.1
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print("READY", server.socket.getsockname()[1], flush=True)
server.serve_forever()
