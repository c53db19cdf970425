import logging
import time

import requests


class Repo:
    def save(self, order):
        return order


def save_all(repo: Repo, orders):
    for o in orders:
        repo.save(o)


def save_thrice(repo: Repo, order):
    for i in range(3):
        repo.save(order)


def wait_ready(url):
    while True:
        resp = requests.get(url)
        if resp.ok:
            return resp
        time.sleep(1)


def tag_all(items):
    for item in items:
        logging.getLogger(item)
