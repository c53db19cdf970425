from flask import Blueprint, Flask

app = Flask(__name__)
admin = Blueprint("admin", __name__, url_prefix="/admin")


@app.route("/orders", methods=["GET", "POST"])
def orders():
    return "ok"


@admin.route("/reports")
def reports():
    return "ok"
