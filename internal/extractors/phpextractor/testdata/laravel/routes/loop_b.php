<?php

use Illuminate\Support\Facades\Route;

Route::prefix('b')->group(function () {
    Route::get('/b', 'UserController@show');
    require __DIR__.'/loop_a.php';
});
