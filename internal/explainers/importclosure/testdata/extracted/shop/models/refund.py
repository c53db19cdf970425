import requests


def refund():
    return requests
