<?php

use App\Http\Controllers\UserController;
use Illuminate\Support\Facades\Route;

Route::get('/user', [UserController::class, 'show'])->name('user.show');
Route::apiResource('photos', PhotoController::class)->only(['index', 'show']);
