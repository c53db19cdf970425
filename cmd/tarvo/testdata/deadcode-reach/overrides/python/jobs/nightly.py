from jobs.base import Task


# Overrides the repository's base through another class. Really dead:
# stale_nightly_report.
class Retry(Task):
    pass


class Nightly(Retry):
    def run(self):
        return 1

    def stale_nightly_report(self):
        return 2


Nightly()
