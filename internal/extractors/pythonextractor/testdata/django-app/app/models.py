from django.db import models


def discount_value(discount, item):
    return discount.rate * item.price


class Customer(models.Model):
    name = models.CharField(max_length=100)
    email = models.EmailField()


class OrderItem(models.Model):
    customer = models.ForeignKey(Customer, on_delete=models.CASCADE)
    quantity = models.IntegerField()
    price = models.IntegerField()

    @property
    def label(self):
        return f"{self.quantity} x {self.price}"

    def total(self, discounts):
        amount = self.quantity * self.price
        for discount in discounts:
            if discount.active:
                amount -= discount_value(discount, self)
            elif discount.expired:
                continue
        return amount
