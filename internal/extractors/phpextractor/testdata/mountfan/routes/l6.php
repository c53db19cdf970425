<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a6')->group(function () {
    require __DIR__.'/l7.php';
});
Route::prefix('b6')->group(function () {
    require __DIR__.'/l7.php';
});
