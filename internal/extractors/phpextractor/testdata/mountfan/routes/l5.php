<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a5')->group(function () {
    require __DIR__.'/l6.php';
});
Route::prefix('b5')->group(function () {
    require __DIR__.'/l6.php';
});
