import sys

from app.tasks import run


def main():
    run()
    sys.exit(0)
