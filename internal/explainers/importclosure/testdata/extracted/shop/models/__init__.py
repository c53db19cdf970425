from . import user, order, cart, item, price, stock, tax, ship, coupon, review, report, refund
