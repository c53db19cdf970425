<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a1')->group(function () {
    require __DIR__.'/l2.php';
});
Route::prefix('b1')->group(function () {
    require __DIR__.'/l2.php';
});
