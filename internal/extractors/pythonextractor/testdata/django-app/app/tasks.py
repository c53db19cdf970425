from celery import shared_task

from app.services import read_reports


@shared_task
def run():
    return read_reports(["daily.json"])
