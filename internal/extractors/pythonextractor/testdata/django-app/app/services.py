import json
import logging

import requests

from app.models import OrderItem
from app.repo import Repo, SqlRepo

log = logging.getLogger(__name__)


def store(repo: Repo, item: OrderItem) -> None:
    repo.save(item)


def store_sql(item: OrderItem) -> None:
    repo = SqlRepo()
    repo.save(item)


def read_report(path):
    with open(path) as fh:
        return json.load(fh)


def read_reports(paths):
    reports = []
    for path in paths:
        reports.append(read_report(path))
    return reports


def notify(url, items):
    for item in items:
        while item.quantity > 0:
            requests.post(url, json={"id": item.id})
            item.quantity -= 1
