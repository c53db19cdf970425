from django.http import JsonResponse
from django.views import View
from rest_framework.decorators import api_view

from app.models import OrderItem
from app.services import read_reports, store_sql


class UserListView(View):
    def get(self, request):
        return JsonResponse({"users": []})


@api_view(["GET"])
def list_users(request):
    items = OrderItem.objects.all()
    return JsonResponse({"count": len(items)})


def save_item(request, item_id):
    item = OrderItem.objects.get(pk=item_id)
    store_sql(item)
    return JsonResponse({"reports": read_reports(request.GET.getlist("path"))})
