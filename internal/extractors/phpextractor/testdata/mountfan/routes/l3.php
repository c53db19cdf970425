<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a3')->group(function () {
    require __DIR__.'/l4.php';
});
Route::prefix('b3')->group(function () {
    require __DIR__.'/l4.php';
});
