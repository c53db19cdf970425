from django.urls import path

from blog import views

urlpatterns = [
    path("", views.index),
    path("login", views.login),
]
