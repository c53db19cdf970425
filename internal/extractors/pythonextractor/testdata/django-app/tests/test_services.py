from app.models import OrderItem
from app.services import store_sql


def make_item():
    return OrderItem(quantity=1, price=3)


def test_store_sql():
    store_sql(make_item())
