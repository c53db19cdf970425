<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a8')->group(function () {
    require __DIR__.'/l9.php';
});
Route::prefix('b8')->group(function () {
    require __DIR__.'/l9.php';
});
