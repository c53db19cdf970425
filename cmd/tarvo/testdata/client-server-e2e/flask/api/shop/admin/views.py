from shop.admin import bp


@bp.route("/users")
def users():
    return "[]"
