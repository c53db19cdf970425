from svc.runner import run_all
from svc.irc import IRC

run_all(None)
IRC().handle("PING")
