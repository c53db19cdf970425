<?php

use Illuminate\Support\Facades\Route;

Route::get('/a', 'UserController@show');
require __DIR__.'/loop_b.php';
