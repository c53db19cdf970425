from abc import ABC, abstractmethod

from app.models import OrderItem


class Repo(ABC):
    @abstractmethod
    def save(self, item: OrderItem) -> None:
        ...


class SqlRepo(Repo):
    def save(self, item: OrderItem) -> None:
        item.save()


class FileRepo(Repo):
    def __init__(self, path: str):
        self.path = path

    def save(self, item: OrderItem) -> None:
        with open(self.path, "a") as fh:
            fh.write(str(item.quantity))
