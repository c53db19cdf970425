<?php

use Illuminate\Support\Facades\Route;

Route::get('/leaf', 'LeafController@show');
