from django.urls import path

from app import views

urlpatterns = [
    path("users/", views.UserListView.as_view()),
    path("items/<int:item_id>/", views.save_item),
]
