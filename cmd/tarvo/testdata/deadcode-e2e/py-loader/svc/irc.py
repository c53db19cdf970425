class IRC:
    def handle(self, command):
        return getattr(self, "irc_%s" % command)()

    def irc_PING(self):
        return "PONG"

    def irc_JOIN(self):
        return "JOINED"

    # Dead: no command is spelled so.
    def stale_reply(self):
        return None
