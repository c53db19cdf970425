from flask import Blueprint

orders = Blueprint("orders", __name__, url_prefix="/api/orders")


@orders.route("/", methods=["GET", "POST"])
def index():
    return "[]"


@orders.route("/<int:order_id>")
def show(order_id):
    return "{}"
