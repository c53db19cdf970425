<?php

use Illuminate\Support\Facades\Route;

Route::prefix('a7')->group(function () {
    require __DIR__.'/l8.php';
});
Route::prefix('b7')->group(function () {
    require __DIR__.'/l8.php';
});
