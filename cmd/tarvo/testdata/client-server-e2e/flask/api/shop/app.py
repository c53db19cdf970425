from flask import Flask

from shop.admin import bp as admin_bp
from shop.orders import orders

app = Flask(__name__)
app.register_blueprint(orders)
# Served at /backoffice, not at the blueprint's own /admin.
app.register_blueprint(admin_bp, url_prefix="/backoffice")
