import Quorvane

// The sheet that types a new to-do. sheet is a TaskSheetModel without a task.
TaskSheetCard {
    objectName: "addTaskModal"
}
